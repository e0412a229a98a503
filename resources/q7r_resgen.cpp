// Draws every picture the editor embeds (icons, the knob film strip, the instrument pictures,
// the colour bars and both logos) and writes the resource table that compiles them in.
//
//   q7r_resgen OUTDIR FONT PROMPT
//
// The pictures go to OUTDIR/files, the table to OUTDIR/BinaryData.h and OUTDIR/BinaryData.cpp.
// Icons are drawn once as paths and written both as SVG and as PNG, so the two forms agree.
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <vector>

namespace
{
const juce::Colour kWhite(0xffffffff);
const juce::Colour kAccent(0xffc47f0d);

juce::File g_files;
juce::Typeface::Ptr g_typeface;

bool writePng(const juce::String& name, const juce::Image& image)
{
    const juce::File file = g_files.getChildFile(name);
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

bool writeText(const juce::String& name, const juce::String& text)
{
    return g_files.getChildFile(name).replaceWithText(text, false, false, "\n");
}

juce::String number(float v)
{
    return juce::String(std::round(v * 100.0f) / 100.0f);
}

// SVG path data of a JUCE path (absolute commands only).
juce::String svgPathData(const juce::Path& path)
{
    juce::String d;
    juce::Path::Iterator it(path);
    while (it.next())
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
                d << "M" << number(it.x1) << " " << number(it.y1);
                break;
            case juce::Path::Iterator::lineTo:
                d << "L" << number(it.x1) << " " << number(it.y1);
                break;
            case juce::Path::Iterator::quadraticTo:
                d << "Q" << number(it.x1) << " " << number(it.y1) << " " << number(it.x2) << " " << number(it.y2);
                break;
            case juce::Path::Iterator::cubicTo:
                d << "C" << number(it.x1) << " " << number(it.y1) << " " << number(it.x2) << " " << number(it.y2)
                  << " " << number(it.x3) << " " << number(it.y3);
                break;
            case juce::Path::Iterator::closePath:
                d << "Z";
                break;
        }
    }
    return d;
}

struct SvgShape
{
    juce::Path path;
    juce::Colour colour;
};

juce::String svgDocument(float w, float h, const std::vector<SvgShape>& shapes)
{
    juce::String s;
    s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << number(w) << "\" height=\""
      << number(h) << "\" viewBox=\"0 0 " << number(w) << " " << number(h) << "\">\n";
    for (const auto& shape : shapes)
    {
        s << "  <path fill=\"#" << shape.colour.toDisplayString(false).toLowerCase() << "\"";
        if (!shape.colour.isOpaque())
            s << " fill-opacity=\"" << number(shape.colour.getFloatAlpha()) << "\"";
        s << " fill-rule=\"" << (shape.path.isUsingNonZeroWinding() ? "nonzero" : "evenodd") << "\" d=\"" << svgPathData(shape.path) << "\"/>\n";
    }
    s << "</svg>\n";
    return s;
}

// Straight segments through the points, closed back to the first when asked.
juce::Path polyline(std::initializer_list<juce::Point<float>> points, bool closed = false)
{
    juce::Path p;
    bool first = true;
    for (const auto& point : points)
    {
        if (first)
            p.startNewSubPath(point);
        else
            p.lineTo(point);
        first = false;
    }
    if (closed)
        p.closeSubPath();
    return p;
}

juce::Path stroked(const juce::Path& centre, float thickness, bool round = true)
{
    juce::Path out;
    juce::PathStrokeType(thickness, juce::PathStrokeType::curved,
                         round ? juce::PathStrokeType::rounded : juce::PathStrokeType::butt)
        .createStrokedPath(out, centre);
    return out;
}

juce::Path ring(float cx, float cy, float r, float thickness)
{
    juce::Path p;
    p.addEllipse(cx - r, cy - r, 2 * r, 2 * r);
    return stroked(p, thickness);
}

// Icon shapes in a 96 x 96 box, white on transparent.
juce::Path iconClose()
{
    juce::Path p = polyline({ { 26, 26 }, { 70, 70 } });
    p.addPath(polyline({ { 70, 26 }, { 26, 70 } }));
    return stroked(p, 9);
}

juce::Path iconChevron(bool forward)
{
    return stroked(forward ? polyline({ { 36, 18 }, { 64, 48 }, { 36, 78 } })
                           : polyline({ { 60, 18 }, { 32, 48 }, { 60, 78 } }),
                   10);
}

juce::Path iconDropdown()
{
    return stroked(polyline({ { 26, 38 }, { 48, 60 }, { 70, 38 } }), 9);
}

juce::Path iconMinimize()
{
    return stroked(polyline({ { 24, 66 }, { 72, 66 } }), 8);
}

juce::Path iconMaximize()
{
    juce::Path p;
    p.addRectangle(24, 24, 48, 48);
    return stroked(p, 8, false);
}

juce::Path iconInfo()
{
    juce::Path p = ring(48, 48, 38, 7);
    p.addEllipse(42.5f, 24, 11, 11);
    p.addRoundedRectangle(43, 41, 10, 32, 3);
    return p;
}

juce::Path iconSettings()
{
    juce::Path p;
    const int teeth = 8;
    const float rOuter = 42, rInner = 32;
    for (int i = 0; i < teeth * 4; ++i)
    {
        const float a = juce::MathConstants<float>::twoPi * (float(i) - 0.5f) / float(teeth * 4);
        const float r = (i % 4 == 0 || i % 4 == 1) ? rOuter : rInner;
        const float x = 48 + r * std::sin(a), y = 48 - r * std::cos(a);
        if (i == 0)
            p.startNewSubPath(x, y);
        else
            p.lineTo(x, y);
    }
    p.closeSubPath();
    juce::Path hole;
    hole.addEllipse(34, 34, 28, 28);
    p.addPath(hole);
    p.setUsingNonZeroWinding(false);
    return p;
}

juce::Path iconUndoRedo(bool redo)
{
    // An arc turning back with an arrow head at its start.
    juce::Path arc;
    arc.addCentredArc(48, 54, 28, 26, 0, -juce::MathConstants<float>::halfPi * 1.1f,
                      juce::MathConstants<float>::halfPi * 1.1f, true);
    juce::Path p = stroked(arc, 9);
    juce::Path head;
    head.addTriangle(6, 48, 34, 30, 34, 66);
    head.applyTransform(juce::AffineTransform::rotation(-0.35f, 20, 48));
    p.addPath(head);
    if (redo)
        p.applyTransform(juce::AffineTransform::scale(-1, 1, 48, 48));
    return p;
}

juce::Path iconSave()
{
    juce::Path out = stroked(polyline({ { 14, 14 }, { 68, 14 }, { 82, 28 }, { 82, 82 }, { 14, 82 } }, true), 7, false);
    out.addRectangle(28, 14, 34, 20);
    out.addRectangle(28, 52, 40, 30);
    return out;
}

juce::Path iconOpen()
{
    juce::Path out =
        stroked(polyline({ { 12, 24 }, { 36, 24 }, { 44, 32 }, { 80, 32 }, { 80, 76 }, { 12, 76 } }, true), 7, false);
    out.addPath(polyline({ { 12, 76 }, { 24, 46 }, { 90, 46 }, { 80, 76 } }, true));
    return out;
}

juce::Path iconTick()
{
    return stroked(polyline({ { 20, 50 }, { 40, 70 }, { 76, 28 } }), 11);
}

juce::Path iconAi()
{
    // A speech bubble with a four-pointed spark inside.
    juce::Path p;
    p.addRoundedRectangle(10, 14, 76, 56, 14);
    juce::Path tail;
    tail.addTriangle(24, 64, 44, 66, 20, 86);
    p.addPath(tail);
    juce::Path spark;
    spark.startNewSubPath(48, 24);
    spark.quadraticTo(51, 39, 62, 42);
    spark.quadraticTo(51, 45, 48, 60);
    spark.quadraticTo(45, 45, 34, 42);
    spark.quadraticTo(45, 39, 48, 24);
    spark.closeSubPath();
    p.addPath(spark);
    p.setUsingNonZeroWinding(false);
    return p;
}

juce::Image renderIcon(const juce::Path& shape, int size, juce::Colour colour = kWhite)
{
    juce::Image image(juce::Image::ARGB, size, size, true);
    juce::Graphics g(image);
    g.setColour(colour);
    g.fillPath(shape, juce::AffineTransform::scale(float(size) / 96.0f));
    return image;
}

bool writeIcon(const juce::String& base, const juce::Path& shape, int pngSize, bool svg, bool png)
{
    bool ok = true;
    if (svg)
        ok = ok && writeText(base + ".svg", svgDocument(96, 96, { { shape, kWhite } }));
    if (png)
        ok = ok && writePng(base + ".png", renderIcon(shape, pngSize));
    return ok;
}

juce::Path textPath(const juce::String& text, float height, float tracking = 0.0f)
{
    juce::Font font(g_typeface);
    font.setHeight(height);
    font.setExtraKerningFactor(tracking);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0, 0);
    juce::Path p;
    glyphs.createPath(p);
    return p;
}

// The maker's mark: a kestrel-wing chevron and the name, in a 3509 x 883 box.
std::vector<SvgShape> makerLogo()
{
    const float w = 3509, h = 883;
    juce::Path wing;
    wing.startNewSubPath(60, 660);
    wing.quadraticTo(300, 180, 760, 120);
    wing.quadraticTo(520, 330, 470, 520);
    wing.quadraticTo(380, 470, 60, 660);
    wing.closeSubPath();
    juce::Path tail;
    tail.startNewSubPath(470, 560);
    tail.quadraticTo(640, 470, 820, 500);
    tail.quadraticTo(640, 600, 520, 770);
    tail.closeSubPath();

    juce::Path name = textPath("KESTRANO", 600, 0.08f);
    const auto b = name.getBounds();
    const float scale = std::min((w - 1000) / b.getWidth(), (h * 0.62f) / b.getHeight());
    name.applyTransform(juce::AffineTransform::translation(-b.getX(), -b.getY())
                            .scaled(scale)
                            .translated(940, (h - b.getHeight() * scale) * 0.5f));
    // An invisible frame keeps the picture's box (and so its proportions) when it is drawn.
    juce::Path frame;
    frame.addRectangle(0, 0, w, h);
    return { { frame, juce::Colours::transparentBlack }, { wing, kAccent }, { tail, kWhite }, { name, kWhite } };
}

std::vector<SvgShape> productLogo()
{
    juce::Path letters = textPath("Q7R", 400, 0.02f);
    auto b = letters.getBounds();
    letters.applyTransform(juce::AffineTransform::translation(40 - b.getX(), 60 - b.getY()));
    juce::Path sub = textPath("ELECTRIC PIANO", 90, 0.2f);
    auto sb = sub.getBounds();
    sub.applyTransform(juce::AffineTransform::translation(44 - sb.getX(), 60 + b.getHeight() + 50 - sb.getY()));
    juce::Path bar;
    bar.addRectangle(40, 60 + b.getHeight() + 18, std::max(b.getWidth(), sb.getWidth()), 12);
    return { { letters, kWhite }, { bar, kAccent }, { sub, kWhite } };
}

juce::Image renderShapes(int w, int h, float designW, const std::vector<SvgShape>& shapes)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics g(image);
    for (const auto& s : shapes)
    {
        g.setColour(s.colour);
        g.fillPath(s.path, juce::AffineTransform::scale(float(w) / designW));
    }
    return image;
}

// One knob frame: body, track, value arc and pointer; `t` from 0 (minimum) to 1 (maximum).
void drawKnob(juce::Graphics& g, float x, float y, float size, float t)
{
    const float cx = x + size * 0.5f, cy = y + size * 0.5f;
    const float start = -juce::MathConstants<float>::pi * 0.75f;
    const float end = juce::MathConstants<float>::pi * 0.75f;
    const float angle = start + t * (end - start);

    const float rTrack = size * 0.44f;
    juce::Path track;
    track.addCentredArc(cx, cy, rTrack, rTrack, 0, start, end, true);
    g.setColour(juce::Colour(0xff4a4a4a));
    g.strokePath(track, juce::PathStrokeType(size * 0.07f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    if (t > 0.0f)
    {
        juce::Path value;
        value.addCentredArc(cx, cy, rTrack, rTrack, 0, start, angle, true);
        g.setColour(kAccent);
        g.strokePath(value,
                     juce::PathStrokeType(size * 0.07f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    const float rBody = size * 0.34f;
    juce::ColourGradient body(juce::Colour(0xff5a5a5a), cx - rBody * 0.5f, cy - rBody * 0.7f, juce::Colour(0xff1c1c1c),
                              cx + rBody * 0.6f, cy + rBody, true);
    g.setGradientFill(body);
    g.fillEllipse(cx - rBody, cy - rBody, 2 * rBody, 2 * rBody);
    g.setColour(juce::Colour(0xff0e0e0e));
    g.drawEllipse(cx - rBody, cy - rBody, 2 * rBody, 2 * rBody, size * 0.015f);

    juce::Path pointer;
    pointer.startNewSubPath(cx, cy - rBody * 0.25f);
    pointer.lineTo(cx, cy - rBody * 0.9f);
    g.setColour(kWhite);
    g.strokePath(pointer, juce::PathStrokeType(size * 0.05f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                 juce::AffineTransform::rotation(angle, cx, cy));
}

juce::Image knobStrip()
{
    constexpr int frame = 64, frames = 201;
    juce::Image image(juce::Image::ARGB, frame, frame * frames, true);
    juce::Graphics g(image);
    for (int i = 0; i < frames; ++i)
        drawKnob(g, 0, float(i * frame), float(frame), float(i) / float(frames - 1));
    return image;
}

// An instrument picture: a keyboard instrument seen from above at an angle, in the style of
// one of the eight instrument families the presets point at.
constexpr int kKeyboardLooks = 8;
juce::Image instrumentPicture(int kind)
{
    struct Look
    {
        juce::uint32 backTop, backBottom, body, trim;
        bool tines, pipes;
        const char* label;
        // A transistor combo organ: its row of rocker tabs, keys in reverse colours, a chrome stand.
        bool combo = false;
    };
    static const Look looks[kKeyboardLooks] = {
        { 0xff2b2118, 0xff0c0906, 0xff111111, 0xff8a7352, false, false, "GRAND" },
        { 0xff30100c, 0xff0a0403, 0xff9e1c14, 0xff2a2a2a, true, false, "STAGE" },
        { 0xff1b2430, 0xff06080b, 0xffe6e2d8, 0xff3a3a3a, true, false, "SUITCASE" },
        { 0xff2a2016, 0xff0a0805, 0xff6b4423, 0xffc8a060, false, false, "UPRIGHT" },
        { 0xff141414, 0xff050505, 0xff3b2a1a, 0xffb88a4a, false, false, "TONEWHEEL" },
        { 0xff1a1420, 0xff060409, 0xff5a5a66, 0xffb0b0c0, false, true, "PIPES" },
        { 0xff0f2420, 0xff040a09, 0xff1f4a44, 0xffd9d0b0, false, false, "SYNTH" },
        { 0xff1c1e24, 0xff060709, 0xff8c2a22, 0xffd0d4da, false, false, "TRANSISTOR", true },
    };
    const Look& look = looks[kind % kKeyboardLooks];
    constexpr int w = 800, h = 1200;
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics g(image);
    g.setGradientFill(juce::ColourGradient(juce::Colour(look.backTop), 400, 0, juce::Colour(look.backBottom), 400, h, false));
    g.fillAll();

    // Soft light from above.
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.12f), 400, 300,
                                           juce::Colours::transparentWhite, 400, 900, true));
    g.fillRect(0, 0, w, h);

    if (look.pipes)
    {
        for (int i = 0; i < 15; ++i)
        {
            const float px = 90.0f + float(i) * 44.0f;
            const float ph = 420.0f - std::abs(float(i) - 7.0f) * 40.0f;
            g.setGradientFill(juce::ColourGradient(juce::Colour(0xffd8d8e0), px, 0, juce::Colour(0xff6a6a78), px + 30, 0, false));
            g.fillRoundedRectangle(px, 620 - ph, 30, ph, 6);
            g.setColour(juce::Colour(0xff222228));
            g.fillEllipse(px + 6, 620 - ph * 0.25f, 18, 8);
        }
    }

    if (look.combo)
    {
        // Chrome legs crossed under the body.
        g.setColour(juce::Colour(look.trim).withAlpha(0.9f));
        for (const float x : { 170.0f, 630.0f })
        {
            g.drawLine(x - 60, 900, x + 60, 1080, 10);
            g.drawLine(x + 60, 900, x - 60, 1080, 10);
        }
    }

    // The body: a trapezoid with a lid band and a key bed.
    const juce::Path body = polyline({ { 120, 560 }, { 680, 560 }, { 760, 900 }, { 40, 900 } }, true);
    g.setColour(juce::Colour(look.body));
    g.fillPath(body);
    g.setColour(juce::Colour(look.trim));
    g.strokePath(body, juce::PathStrokeType(6));

    if (look.tines)
    {
        g.setColour(juce::Colour(look.trim).withAlpha(0.8f));
        for (int i = 0; i < 30; ++i)
        {
            const float tx = 150.0f + float(i) * 17.5f;
            g.drawLine(tx, 585, tx + (tx - 400) * 0.06f, 660, 3);
        }
    }

    if (look.combo)
    {
        // The voice tabs in a row between the name plate and the keys.
        static const juce::uint32 tabColours[] = { 0xfff4f1ea, 0xfff4f1ea, 0xff151515, 0xff151515, 0xffc47f0d };
        for (int t = 0; t < 15; ++t)
        {
            g.setColour(juce::Colour(tabColours[t % 5]));
            g.fillRoundedRectangle(178.0f + float(t) * 30.0f, 662.0f, 22.0f, 30.0f, 4.0f);
        }
    }

    // Keys in perspective between y 700 and 880 (a combo organ's in reverse colours).
    const juce::Colour naturals(look.combo ? 0xff1a1a1a : 0xfff4f1ea), sharps(look.combo ? 0xfff4f1ea : 0xff151515);
    const int whiteKeys = 36;
    auto keyX = [](float u, float y) {
        const float t = (y - 700.0f) / 180.0f;
        const float left = 150.0f - 90.0f * t, right = 650.0f + 90.0f * t;
        return left + u * (right - left);
    };
    for (int k = 0; k < whiteKeys; ++k)
    {
        const float u0 = float(k) / whiteKeys, u1 = float(k + 1) / whiteKeys;
        const juce::Path key = polyline(
            { { keyX(u0, 700) + 1, 700 }, { keyX(u1, 700) - 1, 700 }, { keyX(u1, 880) - 1, 880 }, { keyX(u0, 880) + 1, 880 } },
            true);
        g.setColour(naturals);
        g.fillPath(key);
    }
    static const bool hasBlack[7] = { true, true, false, true, true, true, false };
    for (int k = 0; k < whiteKeys - 1; ++k)
    {
        if (!hasBlack[k % 7])
            continue;
        const float u = float(k + 1) / whiteKeys, half = 0.3f / whiteKeys;
        const juce::Path key = polyline(
            { { keyX(u - half, 700), 700 }, { keyX(u + half, 700), 700 }, { keyX(u + half, 810), 810 }, { keyX(u - half, 810), 810 } },
            true);
        g.setColour(sharps);
        g.fillPath(key);
    }

    // A name plate.
    const juce::Path plate = textPath(look.label, 44, 0.25f);
    const auto b = plate.getBounds();
    g.setColour(juce::Colour(look.trim));
    g.fillPath(plate, juce::AffineTransform::translation(400 - b.getCentreX(), 632 - b.getCentreY()));

    // Floor shadow.
    g.setGradientFill(juce::ColourGradient(juce::Colours::black.withAlpha(0.6f), 400, 930,
                                           juce::Colours::transparentBlack, 400, 1100, false));
    g.fillEllipse(40, 890, 720, 120);
    return image;
}

// The pictures of the instruments that have no keyboard of their own: the same lit backdrop,
// name plate and floor shadow as the keyboards, the instrument drawn by `drawInstrument`.
juce::Image stagedPicture(juce::uint32 backTop, juce::uint32 backBottom, juce::uint32 plateColour, const char* label,
                          const std::function<void(juce::Graphics&)>& drawInstrument)
{
    constexpr int w = 800, h = 1200;
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics g(image);
    g.setGradientFill(juce::ColourGradient(juce::Colour(backTop), 400, 0, juce::Colour(backBottom), 400, h, false));
    g.fillAll();
    g.setGradientFill(juce::ColourGradient(juce::Colours::white.withAlpha(0.12f), 400, 300,
                                           juce::Colours::transparentWhite, 400, 900, true));
    g.fillRect(0, 0, w, h);
    g.setGradientFill(juce::ColourGradient(juce::Colours::black.withAlpha(0.6f), 400, 930,
                                           juce::Colours::transparentBlack, 400, 1100, false));
    g.fillEllipse(40, 890, 720, 120);
    drawInstrument(g);
    const juce::Path plate = textPath(label, 44, 0.25f);
    const auto b = plate.getBounds();
    g.setColour(juce::Colour(plateColour));
    g.fillPath(plate, juce::AffineTransform::translation(400 - b.getCentreX(), 1010 - b.getCentreY()));
    return image;
}

// An accordion: two red cases with the bellows folded between them, the treble keys down the
// right case and the bass buttons on the left.
void drawAccordion(juce::Graphics& g)
{
    const juce::Colour red(0xffa3211b), trim(0xffd8c9a0);
    g.setColour(red);
    g.fillRoundedRectangle(110, 330, 150, 560, 18);
    g.fillRoundedRectangle(540, 330, 150, 560, 18);
    g.setColour(trim);
    g.drawRoundedRectangle(110, 330, 150, 560, 18, 5);
    g.drawRoundedRectangle(540, 330, 150, 560, 18, 5);
    // Bellows: folds in alternating shades.
    for (int i = 0; i < 12; ++i)
    {
        const float x = 260.0f + float(i) * 23.3f;
        g.setColour(i % 2 == 0 ? juce::Colour(0xff2a2a30) : juce::Colour(0xff4a4a55));
        g.fillPath(polyline({ { x, 350 }, { x + 23.3f, 340 }, { x + 23.3f, 880 }, { x, 870 } }, true));
        g.setColour(trim.withAlpha(0.7f));
        g.drawLine(x, 350, x, 870, 2);
    }
    // Treble keys, white with black between, on the right case's inner edge.
    for (int k = 0; k < 18; ++k)
    {
        const float y = 360.0f + float(k) * 28.0f;
        g.setColour(juce::Colour(0xfff4f1ea));
        g.fillRect(560.0f, y, 70.0f, 26.0f);
        if (k % 7 != 2 && k % 7 != 6 && k < 17)
        {
            g.setColour(juce::Colour(0xff151515));
            g.fillRect(560.0f, y + 18.0f, 42.0f, 14.0f);
        }
    }
    // Bass buttons.
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 3; ++column)
        {
            g.setColour(row == 2 && column == 1 ? juce::Colour(0xffc47f0d) : juce::Colour(0xffe8e2d0));
            g.fillEllipse(138.0f + float(column) * 34.0f, 420.0f + float(row) * 70.0f, 24.0f, 24.0f);
        }
    g.setColour(trim);
    g.fillRoundedRectangle(150, 300, 500, 18, 6);
}

// A vibraphone: aluminium bars shortening from left to right over their resonator tubes, and
// two mallets resting across them.
void drawMallets(juce::Graphics& g)
{
    const int bars = 13;
    for (int i = 0; i < bars; ++i)
    {
        const float x = 90.0f + float(i) * 48.0f;
        const float length = 420.0f - float(i) * 18.0f;
        g.setColour(juce::Colour(0xff2b2b30));
        g.fillRect(x + 12.0f, 470.0f + length * 0.5f, 18.0f, 380.0f - length * 0.5f);
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xffe4e6ec), x, 0, juce::Colour(0xff8a8e98), x + 40, 0, false));
        g.fillRoundedRectangle(x, 470.0f - length * 0.5f, 40.0f, length, 6.0f);
        g.setColour(juce::Colour(0xff3a3a40));
        g.fillEllipse(x + 15.0f, 470.0f - length * 0.35f, 10.0f, 10.0f);
        g.fillEllipse(x + 15.0f, 470.0f + length * 0.35f - 10.0f, 10.0f, 10.0f);
    }
    g.setColour(juce::Colour(0xff1c1c20));
    g.fillRect(70.0f, 860.0f, 660.0f, 16.0f);
    for (const float x : { 250.0f, 430.0f })
    {
        g.setColour(juce::Colour(0xffb88a4a));
        g.drawLine(x, 700, x + 200, 260, 7);
        g.setColour(juce::Colour(0xff2f6db5));
        g.fillEllipse(x + 178, 232, 46, 46);
    }
}

// An upright double bass: the body's two bouts and waist, f-holes, bridge, the long neck and
// scroll, four strings.
void drawBass(juce::Graphics& g)
{
    // The two bouts overlap into the waist; a dark copy a little larger is the edge.
    juce::Path body, edge;
    body.addEllipse(245, 520, 310, 330);
    body.addEllipse(275, 330, 250, 250);
    edge.addEllipse(239, 514, 322, 342);
    edge.addEllipse(269, 324, 262, 262);
    g.setColour(juce::Colour(0xff2a1408));
    g.fillPath(edge);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xffb5651d), 330, 400, juce::Colour(0xff5a2a0c), 560, 860, false));
    g.fillPath(body);
    // f-holes.
    g.setColour(juce::Colour(0xff140a04));
    for (const float x : { 330.0f, 460.0f })
    {
        g.fillRoundedRectangle(x, 560, 10, 120, 5);
        g.fillEllipse(x - 6, 552, 20, 20);
        g.fillEllipse(x - 6, 668, 20, 20);
    }
    // Neck, scroll, tailpiece and bridge.
    g.setColour(juce::Colour(0xff1b1b1b));
    g.fillRect(385.0f, 120.0f, 30.0f, 420.0f);
    g.fillRoundedRectangle(375.0f, 730.0f, 50.0f, 100.0f, 10.0f);
    g.setColour(juce::Colour(0xff5a2a0c));
    g.fillEllipse(370, 80, 60, 60);
    g.setColour(juce::Colour(0xffd9c7a0));
    g.fillRect(350.0f, 690.0f, 100.0f, 12.0f);
    g.setColour(juce::Colour(0xffe8e8e8).withAlpha(0.85f));
    for (int s = 0; s < 4; ++s)
        g.drawLine(391.0f + float(s) * 6.0f, 130, 383.0f + float(s) * 11.0f, 740, 1.6f);
}

// A flute across the picture: the silver tube, its lip plate and the keys along it.
void drawFlute(juce::Graphics& g)
{
    const juce::AffineTransform tilt = juce::AffineTransform::rotation(-0.55f, 400, 560);
    juce::Path tube;
    tube.addRoundedRectangle(60, 535, 680, 50, 24);
    // Lit along the tube's length: the gradient runs across it, turned with it.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xfff0f2f6), juce::Point<float>(400, 540).transformedBy(tilt),
                                           juce::Colour(0xff7c808a), juce::Point<float>(400, 585).transformedBy(tilt),
                                           false));
    g.fillPath(tube, tilt);
    g.setColour(juce::Colour(0xff3a3c44));
    g.strokePath(tube, juce::PathStrokeType(3), tilt);
    juce::Path lip;
    lip.addEllipse(150, 545, 46, 30);
    g.setColour(juce::Colour(0xff22242a));
    g.fillPath(lip, tilt);
    for (int k = 0; k < 9; ++k)
    {
        juce::Path key;
        key.addEllipse(330.0f + float(k) * 40.0f, 541.0f, 36.0f, 36.0f);
        g.setColour(juce::Colour(0xffd8dae0));
        g.fillPath(key, tilt);
        g.setColour(juce::Colour(0xff55585f));
        g.strokePath(key, juce::PathStrokeType(3), tilt);
    }
}

// A metronome: the wooden pyramid, its scale, and the pendulum swung to one side with its
// weight.
void drawMetronome(juce::Graphics& g)
{
    const juce::Path caseShape = polyline({ { 330, 240 }, { 470, 240 }, { 600, 880 }, { 200, 880 } }, true);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff8a5a2e), 250, 300, juce::Colour(0xff3e2410), 600, 880, false));
    g.fillPath(caseShape);
    g.setColour(juce::Colour(0xffc8a060));
    g.strokePath(caseShape, juce::PathStrokeType(6));
    const juce::Path face = polyline({ { 360, 300 }, { 440, 300 }, { 520, 720 }, { 280, 720 } }, true);
    g.setColour(juce::Colour(0xffe8dcc0));
    g.fillPath(face);
    g.setColour(juce::Colour(0xff3e2410));
    for (int tick = 0; tick < 12; ++tick)
    {
        const float y = 330.0f + float(tick) * 32.0f;
        g.drawLine(385, y, 415, y, 3);
    }
    g.setColour(juce::Colour(0xff2a2a2a));
    g.fillRect(200.0f, 840.0f, 400.0f, 40.0f);
    // The pendulum from its pivot near the foot, leaning right.
    g.setColour(juce::Colour(0xffb0b0b8));
    g.drawLine(400, 760, 520, 300, 8);
    g.setColour(juce::Colour(0xffc47f0d));
    g.fillPath(polyline({ { 458, 430 }, { 512, 444 }, { 500, 500 }, { 446, 486 } }, true));
    g.setColour(juce::Colour(0xff2a2a2a));
    g.fillEllipse(385, 745, 30, 30);
}

// Pictures 7 to 11, after the seven keyboards.
juce::Image otherPicture(int index)
{
    switch (index)
    {
        case 7: return stagedPicture(0xff2a1416, 0xff0a0405, 0xffd8c9a0, "ACCORDION", drawAccordion);
        case 8: return stagedPicture(0xff141c2a, 0xff04060a, 0xffc0c4cc, "VIBES", drawMallets);
        case 9: return stagedPicture(0xff241a12, 0xff0a0705, 0xffc8a060, "BASS", drawBass);
        case 10: return stagedPicture(0xff101a26, 0xff04070b, 0xffd8dae0, "FLUTE", drawFlute);
        default: return stagedPicture(0xff1e1e1e, 0xff060606, 0xffc8a060, "METRONOME", drawMetronome);
    }
}

juce::Image colourBar(juce::uint32 colour)
{
    constexpr int w = 645, h = 28;
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics g(image);
    const juce::Colour c(colour);
    g.setGradientFill(juce::ColourGradient(c.brighter(0.25f), 0, 0, c.darker(0.35f), 0, float(h), false));
    g.fillRoundedRectangle(0, 0, float(w), float(h), 6.0f);
    g.setColour(juce::Colours::white.withAlpha(0.2f));
    g.drawHorizontalLine(2, 6, float(w - 6));
    return image;
}

// The table: name, original file name; in this order.
const char* const kTable[][2] = {
    { "knob_png", "knob.png" },
    { "ailogo_svg", "ailogo.svg" },
    { "close_svg", "close.svg" },
    { "kestrano_logo_png", "kestrano_logo.png" },
    { "kestrano_logo_svg", "kestrano_logo.svg" },
    { "InterTightSemiBold_ttf", "InterTight-SemiBold.ttf" },
    { "piano_image_0_png", "piano_image_0.png" },
    { "piano_image_1_png", "piano_image_1.png" },
    { "piano_image_2_png", "piano_image_2.png" },
    { "piano_image_3_png", "piano_image_3.png" },
    { "piano_image_4_png", "piano_image_4.png" },
    { "piano_image_5_png", "piano_image_5.png" },
    { "piano_image_6_png", "piano_image_6.png" },
    { "piano_image_7_png", "piano_image_7.png" },
    { "piano_image_8_png", "piano_image_8.png" },
    { "piano_image_9_png", "piano_image_9.png" },
    { "piano_image_10_png", "piano_image_10.png" },
    { "piano_image_11_png", "piano_image_11.png" },
    { "piano_image_12_png", "piano_image_12.png" },
    { "back_png", "back.png" },
    { "close_png", "close.png" },
    { "dropdown_png", "dropdown.png" },
    { "forward_png", "forward.png" },
    { "settings_png", "settings.png" },
    { "settings_svg", "settings.svg" },
    { "q7rlogo_svg", "q7rlogo.svg" },
    { "minimize_png", "minimize.png" },
    { "maximize_png", "maximize.png" },
    { "info_png", "info.png" },
    { "info_svg", "info.svg" },
    { "save_png", "save.png" },
    { "save_svg", "save.svg" },
    { "undo_png", "undo.png" },
    { "undo_svg", "undo.svg" },
    { "redo_png", "redo.png" },
    { "redo_svg", "redo.svg" },
    { "tick_png", "tick.png" },
    { "open_svg", "open.svg" },
    { "blueBar_png", "blueBar.png" },
    { "brownBar_png", "brownBar.png" },
    { "grayBar_png", "grayBar.png" },
    { "redBar_png", "redBar.png" },
    { "whiteBar_png", "whiteBar.png" },
    { "yellowBar_png", "yellowBar.png" },
    { "systemprompt_txt", "systemprompt.txt" },
};

bool writeTable(const juce::File& outDir)
{
    juce::String header, source;
    header << "// Generated by q7r_resgen from resources/: do not edit.\n#pragma once\n\nnamespace BinaryData\n{\n";
    // Names are compared byte for byte without pulling in a library header.
    source << "// Generated by q7r_resgen from resources/: do not edit.\n#include \"BinaryData.h\"\n\n"
           << "namespace\n{\nbool sameName(const char* a, const char* b)\n{\n"
           << "    while (*a != 0 && *a == *b)\n    {\n        ++a;\n        ++b;\n    }\n"
           << "    return *a == *b;\n}\n}\n\nnamespace BinaryData\n{\n";

    juce::String hashes;
    const int count = int(std::size(kTable));
    for (int i = 0; i < count; ++i)
    {
        const juce::String name = kTable[i][0];
        juce::MemoryBlock bytes;
        if (!g_files.getChildFile(kTable[i][1]).loadFileAsData(bytes) || bytes.getSize() == 0)
        {
            std::fprintf(stderr, "q7r_resgen: missing %s\n", kTable[i][1]);
            return false;
        }
        header << "    extern const char* " << name << ";\n    const int " << name << "Size = " << int(bytes.getSize())
               << ";\n\n";

        juce::MemoryOutputStream data;
        data << "static const unsigned char temp_" << name << "[] = {";
        const auto* p = static_cast<const unsigned char*>(bytes.getData());
        for (size_t j = 0; j < bytes.getSize(); ++j)
        {
            if (j % 40 == 0)
                data << "\n";
            data << int(p[j]) << ",";
        }
        data << "0 };\nconst char* " << name << " = (const char*) temp_" << name << ";\n\n";
        source << data.toString();

        juce::uint32 h = 0;
        for (const char* c = kTable[i][0]; *c != 0; ++c)
            h = 31 * h + juce::uint32(static_cast<signed char>(*c));
        hashes << "        case 0x" << juce::String::toHexString(int(h)).paddedLeft('0', 8) << ": numBytes = " << name
               << "Size; return " << name << ";\n";
    }

    header << "    extern const char* namedResourceList[];\n    extern const char* originalFilenames[];\n"
           << "    const int namedResourceListSize = " << count << ";\n\n"
           << "    const char* getNamedResource(const char* resourceNameUTF8, int& dataSizeInBytes);\n"
           << "    const char* getNamedResourceOriginalFilename(const char* resourceNameUTF8);\n}\n";

    source << "const char* getNamedResource(const char* resourceNameUTF8, int& numBytes)\n{\n"
           << "    unsigned int hash = 0;\n    if (resourceNameUTF8 != nullptr)\n"
           << "        while (*resourceNameUTF8 != 0)\n"
           << "            hash = 31 * hash + (unsigned int) (signed char) *resourceNameUTF8++;\n\n"
           << "    switch (hash)\n    {\n"
           << hashes << "        default: break;\n    }\n\n    numBytes = 0;\n    return nullptr;\n}\n\n";

    source << "const char* namedResourceList[] =\n{\n";
    for (int i = 0; i < count; ++i)
        source << "    \"" << kTable[i][0] << "\",\n";
    source << "};\n\nconst char* originalFilenames[] =\n{\n";
    for (int i = 0; i < count; ++i)
        source << "    \"" << kTable[i][1] << "\",\n";
    source << "};\n\n"
           << "const char* getNamedResourceOriginalFilename(const char* resourceNameUTF8)\n{\n"
           << "    if (resourceNameUTF8 == nullptr)\n        return nullptr;\n"
           << "    for (unsigned int i = 0; i < (sizeof(namedResourceList) / sizeof(namedResourceList[0])); ++i)\n"
           << "        if (sameName(namedResourceList[i], resourceNameUTF8))\n"
           << "            return originalFilenames[i];\n\n    return nullptr;\n}\n\n}\n";
    // Rewrite only on change, so an unchanged table never forces a rebuild.
    auto update = [](const juce::File& f, const juce::String& text) {
        return f.loadFileAsString() == text || f.replaceWithText(text, false, false, "\n");
    };
    return update(outDir.getChildFile("BinaryData.h"), header) && update(outDir.getChildFile("BinaryData.cpp"), source);
}
}

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: q7r_resgen OUTDIR FONT PROMPT\n");
        return 2;
    }
    const juce::File outDir = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    g_files = outDir.getChildFile("files");
    if (!g_files.createDirectory())
        return 1;

    const juce::File font = juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]);
    const juce::File prompt = juce::File::getCurrentWorkingDirectory().getChildFile(argv[3]);
    juce::MemoryBlock fontData;
    if (!font.loadFileAsData(fontData) || !font.copyFileTo(g_files.getChildFile("InterTight-SemiBold.ttf"))
        || !prompt.copyFileTo(g_files.getChildFile("systemprompt.txt")))
    {
        std::fprintf(stderr, "q7r_resgen: cannot read %s or %s\n", argv[2], argv[3]);
        return 1;
    }
    g_typeface = juce::Typeface::createSystemTypefaceFor(fontData.getData(), fontData.getSize());
    if (g_typeface == nullptr)
        return 1;

    bool ok = true;
    ok = ok && writePng("knob.png", knobStrip());
    ok = ok && writeText("ailogo.svg", svgDocument(96, 96, { { iconAi(), kWhite } }));
    ok = ok && writeIcon("close", iconClose(), 96, true, true);
    const auto maker = makerLogo();
    ok = ok && writeText("kestrano_logo.svg", svgDocument(3509, 883, maker));
    ok = ok && writePng("kestrano_logo.png", renderShapes(3509, 883, 3509, maker));
    // The seven first keyboards, the five other instruments, then the keyboards added since.
    for (int i = 0; i < 12 + kKeyboardLooks - 7; ++i)
        ok = ok && writePng("piano_image_" + juce::String(i) + ".png",
                            i < 7 ? instrumentPicture(i) : i < 12 ? otherPicture(i) : instrumentPicture(i - 5));
    ok = ok && writeIcon("back", iconChevron(false), 96, false, true);
    ok = ok && writeIcon("dropdown", iconDropdown(), 96, false, true);
    ok = ok && writeIcon("forward", iconChevron(true), 96, false, true);
    ok = ok && writeIcon("settings", iconSettings(), 96, true, true);
    const auto product = productLogo();
    ok = ok && writeText("q7rlogo.svg", svgDocument(1200, 700, product));
    ok = ok && writeIcon("minimize", iconMinimize(), 96, false, true);
    ok = ok && writeIcon("maximize", iconMaximize(), 96, false, true);
    ok = ok && writeIcon("info", iconInfo(), 96, true, true);
    ok = ok && writeIcon("save", iconSave(), 512, true, true);
    ok = ok && writeIcon("undo", iconUndoRedo(false), 512, true, true);
    ok = ok && writeIcon("redo", iconUndoRedo(true), 512, true, true);
    ok = ok && writeIcon("tick", iconTick(), 512, false, true);
    ok = ok && writeIcon("open", iconOpen(), 96, true, false);
    const std::pair<const char*, juce::uint32> bars[] = { { "blueBar.png", 0xff2f6db5 },  { "brownBar.png", 0xff7a4f2a },
                                                          { "grayBar.png", 0xff7a7a7a },  { "redBar.png", 0xffb02a22 },
                                                          { "whiteBar.png", 0xffe8e8e8 }, { "yellowBar.png", 0xffd9a521 } };
    for (const auto& [name, colour] : bars)
        ok = ok && writePng(name, colourBar(colour));

    if (!ok)
    {
        std::fprintf(stderr, "q7r_resgen: cannot write into %s\n", g_files.getFullPathName().toRawUTF8());
        return 1;
    }
    return writeTable(outDir) ? 0 : 1;
}
