/*
 * Checks cUserXml from both sides. The writer must emit one fixed text form and must refuse
 * anything the readers would reject. The readers (from file, bytes or text) must return null and
 * log a reason for malformed, non-UTF-8 or oversized input, yet still accept comments, CDATA,
 * instructions, entities, a byte order mark and UTF-16. Each file test works in its own
 * DataFolderSandbox. Stderr is captured around calls that log, so the log text can be checked or
 * kept out of the test output.
 */
#include <gtest/gtest.h>

#include <functional>

#include "plugin/userdata/cUserXml.h"
#include "support/DataFolderSandbox.h"
#include "support/Deadline.h"
#include "support/HostileXml.h"

TEST(cUserXml, WritesTheSharedTextFormWithWrappedAttributes)
{
    DataFolderSandbox sandbox;
    juce::XmlElement root("preset");
    root.setAttribute("name", "A rather long preset name here");
    root.setAttribute("author", "Somebody Else");
    root.setAttribute("comment", "wraps here");
    root.setAttribute("last", "1");
    auto* child = root.createNewChildElement("item");
    child->setAttribute("id", 3);
    const auto file = sandbox.getRoot().getChildFile("out.xml");

    ASSERT_TRUE(cUserXml::writeFile(root, file));

    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    // The second attribute line starts under the first attribute once the first line passed 60.
    const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                 "\r\n"
                                 "<preset name=\"A rather long preset name here\" author=\"Somebody Else\"\r\n"
                                 "        comment=\"wraps here\" last=\"1\">\r\n"
                                 "  <item id=\"3\"/>\r\n"
                                 "</preset>\r\n";
    // Worked numbers: "<preset " is 8 characters and the name attribute brings the line to 45.
    // That is still under 60, so author follows on the same line and brings it to 68. The comment
    // attribute then starts a new line indented 8 spaces. Lines end in CRLF, a blank line follows
    // the declaration, and children indent by two.
    EXPECT_EQ(bytes.toString().toStdString(), expected);
}

TEST(cUserXml, FailedWriteReportsAndLeavesWhatWasThere)
{
    DataFolderSandbox sandbox;
    juce::XmlElement root("settings");

    // No folder for the file.
    EXPECT_FALSE(cUserXml::writeFile(root, sandbox.getRoot().getChildFile("missing/settings.xml")));

    // A folder in the way of the target: it is not replaced and no temporary file stays behind.
    const auto target = sandbox.getRoot().getChildFile("settings.xml");
    // The target is made a non-empty folder, so this failure cannot come from a missing parent as
    // the first call's does.
    ASSERT_TRUE(target.createDirectory().wasOk());
    DataFolderSandbox::writeText(target.getChildFile("inside.txt"), "kept");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cUserXml::writeFile(root, target));
    const std::string log = testing::internal::GetCapturedStderr();
    // Only this second failure is captured; the missing-folder call logs outside the capture and
    // its log is not checked.
    EXPECT_NE(log.find("Cannot write XML file"), std::string::npos) << log;
    EXPECT_EQ(target.getChildFile("inside.txt").loadFileAsString(), "kept");
    // The 3 entries expected include the settings.xml folder and nothing from the missing-folder
    // call. A temporary file left beside the target would raise the count.
    EXPECT_EQ(sandbox.getRoot().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 3);
}

// What the readers would refuse is never written: a document beyond their size, or one whose
// escaped characters the reader would not expand, leaves the file as it was, with the reason.
TEST(cUserXml, WriterKeepsToTheReadersBounds)
{
    // One refused document: what labels the trace, and fill builds the document onto the root
    // element.
    struct Case
    {
        const char* what;
        std::function<void(juce::XmlElement&)> fill;
    };
    // The first case is a single attribute of 17 × 1024 × 1024 bytes. The second puts 1,048,576
    // '&' into one value, each of which has to be written as a reference. The third nests
    // kMaxDepth + 1 children under the root. The innermost child has no children, so it is written
    // self-closed, which leaves the root plus kMaxDepth open elements: one past the limit.
    const Case cases[] = {
        { "beyond the size", [](juce::XmlElement& root) { root.setAttribute("name", juce::String::repeatedString("x", 17 * 1024 * 1024)); } },
        { "escapes beyond the expansion work",
          [](juce::XmlElement& root) { root.setAttribute("name", juce::String::repeatedString("xxxxxxx&", 1024 * 1024)); } },
        { "nested beyond the depth",
          [](juce::XmlElement& root) {
              auto* element = &root;
              for (int i = 0; i < cUserXml::kMaxDepth + 1; ++i)
                  element = element->createNewChildElement("deeper");
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DataFolderSandbox sandbox;
        // The file already holds a valid document, so the last two checks can show that a refused
        // write left it as it was and still readable.
        const auto file = DataFolderSandbox::writeText(sandbox.getRoot().getChildFile("curve.xml"), "<curve/>");
        juce::XmlElement root("curve");
        c.fill(root);
        juce::String why;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(cUserXml::writeFile(root, file, &why));
        // Output is discarded; only the reason returned through why is checked here.
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(why.contains("beyond what is read back")) << why;
        EXPECT_EQ(file.loadFileAsString(), "<curve/>");
        EXPECT_NE(cUserXml::parseFile(file), nullptr);
    }
}

// parseInt reads optional blanks, one optional sign, then digits up to the first non-digit,
// saturating at the int range. "12abc" gives 12. "- 3" gives 0 because a blank after the sign ends
// the digits. Twenty 9s give 2147483647 rather than wrapping.
TEST(cUserXml, IntegersAreBlanksSignAndDigitsSaturated)
{
    struct Case
    {
        const char* text;
        int value;
    };
    // The minimum is spelled -2147483647 - 1 because the literal 2147483648 does not fit in int
    // before negation.
    const Case cases[] = {
        { "42", 42 },        { "  -7", -7 },        { "+5", 5 },
        { "12abc", 12 },     { "abc", 0 },          { "", 0 },
        { "- 3", 0 },        { "2147483647", 2147483647 }, { "-2147483648", -2147483647 - 1 },
        { "99999999999999999999", 2147483647 }, { "-99999999999999999999", -2147483647 - 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(cUserXml::parseInt(c.text), c.value) << '"' << c.text << '"';

    juce::XmlElement e("x");
    // A missing attribute reads as 0. For getBool, the default only shows when the attribute is
    // absent: " yes" and "no" override defaults of false and true.
    EXPECT_EQ(cUserXml::getInt(e, "missing"), 0);
    e.setAttribute("flag", " yes");
    EXPECT_TRUE(cUserXml::getBool(e, "flag", false));
    e.setAttribute("flag", "no");
    EXPECT_FALSE(cUserXml::getBool(e, "flag", true));
    EXPECT_TRUE(cUserXml::getBool(e, "absent", true));
}

TEST(cUserXml, HostileDocumentsGiveNoDocument)
{
    DataFolderSandbox sandbox;
    std::string nested;
    // 200000 unclosed "<a>" tags make a 600,000-byte document nested 200000 deep.
    for (int i = 0; i < 200000; ++i)
        nested += "<a>";
    const juce::String deep(nested);
    struct Case
    {
        const char* name;
        juce::String text;
    };
    const Case cases[] = {
        { "empty", "" },
        { "truncated", "<settings version=\"1.0\"><channel value=\"5\"/>" },
        { "not xml", "channel=5" },
        { "deeply nested", deep },
    };
    // Each case overwrites the same doc.xml; every one must give null and write something to
    // stderr.
    for (const auto& c : cases)
    {
        const auto file = DataFolderSandbox::writeText(sandbox.getRoot().getChildFile("doc.xml"), c.text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(cUserXml::parseFile(file), nullptr) << c.name;
        EXPECT_NE(testing::internal::GetCapturedStderr(), "") << c.name << " not logged";
    }
    // A file that does not exist also gives null; no log is checked for it.
    EXPECT_EQ(cUserXml::parseFile(sandbox.getRoot().getChildFile("none.xml")), nullptr);

    // Bytes that are not UTF-8, among them a sequence cut off by the end of the file.
    const std::string rawCases[] = { "<a>\xff</a>", "<a b=\"\xc3\x28\"/>", "<a/>\xf0", "<a/>\xe2\x82",
                                     "<a>\xc0\xbe</a>", "<a b=\"\xed\xa0\x80\"/>", "<a/>\xf4\x90\x80\x80" };
    for (const auto& raw : rawCases)
    {
        const auto file = sandbox.getRoot().getChildFile("raw.xml");
        // The raw bytes are written with replaceWithData, so no string conversion can alter them
        // before the reader sees them.
        ASSERT_TRUE(file.replaceWithData(raw.data(), raw.size()));
        testing::internal::CaptureStderr();
        EXPECT_EQ(cUserXml::parseFile(file), nullptr) << raw;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("not UTF-8"), std::string::npos) << raw;
    }
}

TEST(cUserXml, ReadsUtf8WithOrWithoutByteOrderMarkAndUtf16)
{
    DataFolderSandbox sandbox;
    const std::string name = "caf\xc3\xa9 \xef\xbf\xbd \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf";
    // Builds a UTF-16 document behind its byte order mark. The ASCII prefix is widened to 16-bit
    // units, then the listed code units follow, where the two characters above U+FFFF take a
    // surrogate pair each.
    const auto utf16 = [](const std::string& ascii, bool bigEndian) {
        std::string bytes = bigEndian ? "\xfe\xff" : "\xff\xfe";
        for (const char c : ascii)
            bytes += bigEndian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
        // "caf\u00e9 \ufffd \U0001f600 \U0010ffff" in code units
        for (const unsigned unit : { 0x63u, 0x61u, 0x66u, 0xe9u, 0x20u, 0xfffdu, 0x20u, 0xd83du, 0xde00u, 0x20u,
                                     0xdbffu, 0xdfffu, 0x22u, 0x2fu, 0x3eu })
        {
            // Splitting each unit into its high and low byte lets one list serve both byte orders.
            const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xff);
            bytes += bigEndian ? std::string{ high, low } : std::string{ low, high };
        }
        return bytes;
    };
    // Four encodings of one document: UTF-8 without and with its three-byte byte order mark, then
    // UTF-16 little-endian and big-endian. Each must read back the same name, as UTF-8.
    const std::string texts[] = { "<a name=\"" + name + "\"/>", "\xef\xbb\xbf<a name=\"" + name + "\"/>",
                                  utf16("<a name=\"", false), utf16("<a name=\"", true) };
    for (const auto& text : texts)
    {
        const auto file = sandbox.getRoot().getChildFile("utf8.xml");
        ASSERT_TRUE(file.replaceWithData(text.data(), text.size()));
        auto root = cUserXml::parseFile(file);
        ASSERT_NE(root, nullptr) << testing::PrintToString(text);
        EXPECT_EQ(root->getStringAttribute("name").toStdString(), name);
    }
}

// measureDepth gives the most elements open at once, counting start tags that are not self-closed.
// In the first case, the declaration, the comment and the "<c>" inside a value add nothing; d
// closes itself; a with e gives 2. In the third case, the '>' and end tags inside the comment,
// CDATA and instruction are passed over, so a, b, c and d all stay open: 4.
TEST(cUserXml, NestingMeasureReadsAsTheParserDoes)
{
    struct Case
    {
        const char* text;
        int depth;
    };
    // In the case expecting 1, blanks around '=' and single quotes still make a value. Its "x>y"
    // and "</a>" therefore do not end the tag, and e closes itself.
    const Case cases[] = {
        { "<?xml version=\"1.0\"?><!-- <x> --><a b=\"<c>\"><d/><e></e></a>", 2 },
        { "<a><b><c/></b></a>", 2 },
        // Markup that holds a '>' is passed whole, not at its first '>'.
        { "<a><!-- > </a> --><b><![CDATA[ > </b> ]]><c><? > </c> ?><d>", 4 },
        // A quote is a value only after a name and '='; elsewhere the parser ends the tag there.
        { "<a><x \"><n>\"/><m/>", 2 },
        { "<a b = 'x>y' c=\"</a>\" ><e/>", 1 },
        { "< a><b/ ><c>", 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(cUserXml::measureDepth(c.text), c.depth) << c.text;
}

// Every hostileXml text must be turned away before parsing. The log must name the case after "XML
// refused: ", and the time taken is recorded as a test property in milliseconds.
TEST(cUserXml, HostileTextsAreRefusedBeforeTheParserSeesThem)
{
    for (const auto& c : hostileXml::texts())
    {
        testing::internal::CaptureStderr();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        {
            // The Deadline's scope closes right after the call, so its 60 seconds cover only the
            // parse.
            const testsupport::Deadline deadline(c.name, std::chrono::seconds(60));
            EXPECT_EQ(cUserXml::parseBytes(c.bytes.data(), c.bytes.size(), c.name), nullptr) << c.name;
        }
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("XML refused: " + c.name), std::string::npos) << c.name << ": " << log;
        RecordProperty(c.name, juce::String(elapsed, 1).toStdString() + " ms");
    }
}

TEST(cUserXml, BoundsHoldAtTheirLimits)
{
    const auto nested = [](int depth) {
        return hostileXml::repeat("<a>", depth) + hostileXml::repeat("</a>", depth);
    };
    // attributes(count) gives one element with count attributes n0='0', n1='1' and so on.
    // elements(count) gives the root plus count - 1 empty children: count elements in all.
    const auto attributes = [](int count) {
        std::string text = "<a";
        for (int i = 0; i < count; ++i)
            text += " n" + std::to_string(i) + "='" + std::to_string(i) + "'";
        return text + "/>";
    };
    const auto elements = [](int count) { return "<a>" + hostileXml::repeat("<b/>", count - 1) + "</a>"; };
    // Reference i of a value of nothing but "&amp;" has 5 i bytes ahead of it.
    const auto references = [](int count) { return "<a v=\"" + hostileXml::repeat("&amp;", count) + "\"/>"; };
    // Worked numbers: the bytes ahead of the references sum to 5·n(n-1)/2. That is 62,487,500 for
    // 5000 references and 75,608,750 for 5500. The assertion pins kMaxReferenceWork between them,
    // so the two cases fall on either side.
    static_assert(5LL * 5000 * 4999 / 2 <= cUserXml::kMaxReferenceWork
                  && 5LL * 5500 * 5499 / 2 > cUserXml::kMaxReferenceWork);
    struct Case
    {
        const char* name;
        std::string text;
        bool read;
    };
    // "<a>" and "</a>" take 7 bytes, so kMaxFileSize - 7 spaces make exactly kMaxFileSize bytes,
    // which reads; one more space does not. The quoted value holds 2000 references among 36,000
    // bytes and must still read.
    const Case cases[] = {
        { "deepest", nested(cUserXml::kMaxDepth), true },
        { "one level deeper", nested(cUserXml::kMaxDepth + 1), false },
        { "most attributes", attributes(cUserXml::kMaxAttributesPerElement), true },
        { "one attribute more", attributes(cUserXml::kMaxAttributesPerElement + 1), false },
        { "most elements", elements(cUserXml::kMaxNodes), true },
        { "one element more", elements(cUserXml::kMaxNodes + 1), false },
        { "most references", references(5000), true },
        { "more references", references(5500), false },
        { "a long value with its quotes escaped", "<a v=\"" + hostileXml::repeat("a line of text, &quot;quoted&quot;. ", 1000) + "\"/>", true },
        { "largest", "<a>" + std::string(static_cast<size_t>(cUserXml::kMaxFileSize) - 7, ' ') + "</a>", true },
        { "one byte larger", "<a>" + std::string(static_cast<size_t>(cUserXml::kMaxFileSize) - 6, ' ') + "</a>", false },
    };
    for (const auto& c : cases)
    {
        testing::internal::CaptureStderr();
        // The case name goes to the reader so any log names the case. Stderr is dropped because
        // only whether a root came back is checked.
        const auto root = cUserXml::parseText(juce::String(c.text), c.name);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(root != nullptr, c.read) << c.name;
    }
}

// Processing instructions the parser passes read as before: before and after the root, between
// attributes, and inside an element where markup, blanks or the element's end follow.
TEST(cUserXml, InstructionsThatMarkupFollowsStillRead)
{
    // checkText returns an empty string for a text it lets through. All of these must pass,
    // including the last one, whose instruction is never closed.
    const char* const texts[] = {
        "<?xml version=\"1.0\"?><?p?>\n<!-- c --><?q?><a><b/></a><?r?>t",
        "<a><?p?><b/><?q?> <!-- c --> <?r?>\r\n<c/></a>",
        "<a>t<?p?></a>",
        "<a>t <?p?> \n</a>",
        "<a <?p?> b=\"1\"/>",
        "<a><?p unterminated",
    };
    for (const char* text : texts)
    {
        const testsupport::Deadline deadline(text, std::chrono::seconds(60));
        testing::internal::CaptureStderr();
        EXPECT_EQ(cUserXml::checkText(text), "") << text;
        testing::internal::GetCapturedStderr();
    }
    // One of these texts is parsed in full as well, showing that a text the check passes does
    // yield a document.
    EXPECT_NE(cUserXml::parseText("<a><?p?><b/><?q?> <c/></a>", "instructions"), nullptr);
}

TEST(cUserXml, CommentsCdataInstructionsAndPredefinedEntitiesStillRead)
{
    // "&amp;", "&#38;" and "&#x26;" all give '&'. "&#1114111;" is U+10FFFF, the highest code
    // point, and it is accepted along with "&#xE000;" and a tab. The uppercase "&AMP;" in the
    // content does not stop the document being read.
    const char* text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- a > b -->"
                       "<settings a=\"x &amp; &lt;y&gt; &#38;&#x26; &quot;q&quot; &apos;\" b=\"&#xE000;&#1114111;&#9;\">"
                       "<?note > ?><![CDATA[ <raw> ]]><channel value=\"5\"/>&AMP;</settings>";
    auto root = cUserXml::parseText(text, "markup");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getStringAttribute("a"), "x & <y> && \"q\" '");
    EXPECT_EQ(root->getStringAttribute("b").toStdString(), "\xee\x80\x80\xf4\x8f\xbf\xbf\t");
    // findChild finds channel past the CDATA and the instruction, and getInt reads its value as 5.
    auto* channel = cUserXml::findChild(*root, "channel");
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(cUserXml::getInt(*channel, "value"), 5);
}
