/*
 * Checks how cFilePathName splits a path into extension and base name, its default and
 * length-limited constructors, and its case-insensitive extension test.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/runtime/cFilePathName.h"

TEST(cFilePathName, ExtensionAndBaseName)
{
    struct Case
    {
        const char* path;
        const char* extension;
        const char* baseName;
    };
    // The extension follows the last dot in the whole path, even one before a slash. The base name
    // is the part after the last slash, without any extension; so "/banks/a.b/c" gives "c", and
    // "/banks/.hidden" gives an empty base name.
    const Case cases[] = {
        { "/banks/piano.sf2", "sf2", "piano" },
        { "piano.sf2", "sf2", "piano" },
        { "/banks/piano", "", "piano" },
        { "piano", "", "piano" },
        { "/banks/a.b/c", "b/c", "c" }, // a dot in a folder name counts for the extension only
        { "/banks/bank.KQS", "KQS", "bank" },
        { "/banks/bank.", "", "bank" },
        { "/banks/.hidden", "hidden", "" },
        { "", "", "" },
    };
    for (const Case& c : cases)
    {
        const cFilePathName name { std::string(c.path) };
        EXPECT_EQ(name.getExtension(), c.extension) << c.path;
        EXPECT_EQ(name.getBaseName(), c.baseName) << c.path;
    }
    EXPECT_EQ(cFilePathName().getPath(), "/");
    // The length argument keeps only the first 7 characters, dropping "xyz".
    EXPECT_EQ(cFilePathName("abc.sf2xyz", 7).getPath(), "abc.sf2");
}

TEST(cFilePathName, HasExtensionIgnoresCaseButNotTheDot)
{
    const cFilePathName container { std::string("/banks/bank.KQS") };
    EXPECT_TRUE(container.hasExtension("kqs"));
    EXPECT_TRUE(container.hasExtension("KqS"));
    // The argument is compared with the extension without its dot, so a leading dot never matches;
    // an empty argument matches a path that has no extension.
    EXPECT_FALSE(container.hasExtension(".kqs"));
    EXPECT_FALSE(container.hasExtension("kq"));
    EXPECT_FALSE(cFilePathName(std::string("/banks/bank.kqsx")).hasExtension("kqs"));
    EXPECT_TRUE(cFilePathName(std::string("/banks/bank")).hasExtension(""));
}
