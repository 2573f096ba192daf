// Draws the OSTREVALDA brand mark: an emblem (a ring crossed by one period of a wave on an indigo tile) and the name
// set in two lines of geometric capitals built from strokes, light on transparent ground for the dark header.
// No font is involved, so the picture is the same on every machine.

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <iostream>

namespace
{
// Output size in pixels; drawWord's clip band spans the full width, and main centres the two lines
// within the height.
constexpr int imageWidth = 567;
constexpr int imageHeight = 222;

// capHeight is the height of the band each line is clipped to; stroke is the width of every letter
// stroke, so glyph centre lines sit half a stroke inside the band.
constexpr float capHeight = 68.0f;
constexpr float stroke = 14.0f;
constexpr float wordWidth = 320.0f; // both lines span it; the shorter one gets wider spacing
constexpr float lineGap = 26.0f;
// Places the text right of the emblem tile, which ends at x = 208.
constexpr float wordLeft = 234.0f;

const juce::Colour letterColour { 0xfff3f3f1 };

/** One letter's strokes: open centre lines, stroked later with butt ends and cut to the cap band. */
struct Glyph
{
    // Advance width before tracking; drawWord sums these to space each word.
    float width;
    // Adds the glyph's centre lines to the path, given its left edge and the band's top.
    std::function<void (juce::Path&, float x, float top)> draw;
};

void line (juce::Path& p, float x1, float y1, float x2, float y2)
{
    p.startNewSubPath (x1, y1);
    p.lineTo (x2, y2);
}

/** A slanted stem whose outer edge meets `edgeX` at the top of the band and whose centre ends at `bottomX`. */
void diagonal (juce::Path& p, float edgeX, float top, float bottomX, float bottom, bool leftEdge)
{
    const auto dx = bottomX - edgeX;
    const auto dy = bottom - top;
    // Half the stroke measured horizontally: a slanted stroke of width 14 covers 7 * length / |dy|
    // across. For V's left stem, dx = 30 and dy = 68, so halfWidth = 7 * sqrt(900 + 4624) / 68 ≈
    // 7.65.
    const auto halfWidth = stroke * 0.5f * std::sqrt (dx * dx + dy * dy) / std::abs (dy);
    // Moves the centre inward from edgeX so the stroke's outer edge, not its centre, lands on
    // edgeX at the top of the band.
    const auto topX = edgeX + (leftEdge ? halfWidth : -halfWidth);
    const auto extend = 0.2f; // past both cuts, so the band's clip makes the ends flat
    line (p, topX - (bottomX - topX) * extend, top - dy * extend, bottomX + (bottomX - topX) * extend,
          bottom + dy * extend);
}

std::map<juce::juce_wchar, Glyph> makeGlyphs()
{
    const auto h = capHeight;
    // s is half a stroke, the inset that keeps the outer edge of a horizontal or round stroke on
    // the band's top, bottom or the glyph's side.
    const auto s = stroke * 0.5f;
    std::map<juce::juce_wchar, Glyph> g;

    // The ellipse's centre line is inset half a stroke all round, so its outer edge fills 68 by
    // capHeight.
    g['O'] = { 68.0f,
               [=] (juce::Path& p, float x, float t) { p.addEllipse (x + s, t + s, 68.0f - stroke, h - stroke); } };

    g['S'] = { 50.0f,
               [=] (juce::Path& p, float x, float t)
               {
                   // S is two arcs with the same radii stacked in the band, centred a quarter and
                   // three quarters down; the upper arc starts a new sub-path and the lower one is
                   // joined onto it.
                   const auto rx = (50.0f - stroke) * 0.5f;
                   const auto ry = (h - stroke) * 0.25f;
                   const auto cx = x + 25.0f;
                   p.addCentredArc (cx, t + s + ry, rx, ry, 0.0f, 1.15f, -juce::MathConstants<float>::pi, true);
                   p.addCentredArc (cx, t + s + 3.0f * ry, rx, ry, 0.0f, 0.0f, juce::MathConstants<float>::pi + 1.15f,
                                    false);
               } };

    g['T'] = { 54.0f,
               [=] (juce::Path& p, float x, float t)
               {
                   // The bar sits half a stroke below the top; the stem runs the full band height.
                   line (p, x, t + s, x + 54.0f, t + s);
                   line (p, x + 27.0f, t, x + 27.0f, t + h);
               } };

    g['R'] = { 52.0f,
               [=] (juce::Path& p, float x, float t)
               {
                   // The bowl closes at 54% of the cap height, and its radius is half the distance
                   // from the top stroke's centre to that line: with h = 68 and s = 7, mid = top +
                   // 36.72 and r = 14.86.
                   const auto mid = t + h * 0.54f;
                   const auto r = (mid - (t + s)) * 0.5f;
                   const auto bowlX = x + 50.0f - s - r;
                   line (p, x + s, t, x + s, t + h);
                   p.startNewSubPath (x, t + s);
                   p.lineTo (bowlX, t + s);
                   p.addCentredArc (bowlX, t + s + r, r, r, 0.0f, 0.0f, juce::MathConstants<float>::pi, false);
                   p.lineTo (x, mid);
                   // The leg starts inside the bowl and ends 12 pixels below the band, so the clip
                   // cuts it flat at the baseline.
                   line (p, bowlX - 8.0f, mid, x + 52.0f - s, t + h + 12.0f);
               } };

    g['E'] = { 44.0f,
               [=] (juce::Path& p, float x, float t)
               {
                   line (p, x + s, t, x + s, t + h);
                   line (p, x, t + s, x + 44.0f, t + s);
                   // The middle arm is shorter than the top and bottom arms (38 against 44).
                   line (p, x, t + h * 0.5f, x + 38.0f, t + h * 0.5f);
                   line (p, x, t + h - s, x + 44.0f, t + h - s);
               } };

    g['V'] = { 60.0f,
               [=] (juce::Path& p, float x, float t)
               {
                   diagonal (p, x, t, x + 30.0f, t + h, true);
                   diagonal (p, x + 60.0f, t, x + 30.0f, t + h, false);
               } };

    g['A'] = { 60.0f,
               [=] (juce::Path& p, float x, float t)
               {
                   // A's stems are V's turned upside down: the outer edges meet x and x + 60 at
                   // the bottom, and the centres meet at the top.
                   diagonal (p, x, t + h, x + 30.0f, t, true);
                   diagonal (p, x + 60.0f, t + h, x + 30.0f, t, false);
                   line (p, x + 12.0f, t + h * 0.70f, x + 48.0f, t + h * 0.70f);
               } };

    g['L'] = { 42.0f,
               [=] (juce::Path& p, float x, float t)
               {
                   line (p, x + s, t, x + s, t + h);
                   line (p, x, t + h - s, x + 42.0f, t + h - s);
               } };

    g['D'] = { 58.0f,
               [=] (juce::Path& p, float x, float t)
               {
                   // The radius makes the arc span the band between the half-stroke insets.
                   const auto r = (h - stroke) * 0.5f;
                   const auto arcX = x + 58.0f - s - r;
                   line (p, x + s, t, x + s, t + h);
                   p.startNewSubPath (x, t + s);
                   p.lineTo (arcX, t + s);
                   p.addCentredArc (arcX, t + h * 0.5f, r, r, 0.0f, 0.0f, juce::MathConstants<float>::pi, false);
                   p.lineTo (x, t + h - s);
               } };

    return g;
}

void drawWord (juce::Graphics& g, const std::map<juce::juce_wchar, Glyph>& glyphs, const juce::String& word, float x,
               float top)
{
    juce::Graphics::ScopedSaveState band (g);
    // Clips the whole word to this line's band, so stroke ends that overshoot it are cut flat;
    // ScopedSaveState restores the clip on return.
    g.reduceClipRegion (juce::Rectangle<float> (0.0f, top, (float) imageWidth, capHeight).toNearestInt());

    auto inked = 0.0f;

    for (auto c : word)
        inked += glyphs.at (c).width;

    // Spreads the space the glyph widths leave evenly between letters. OSTRE inks 68+50+54+52+44 =
    // 268, so tracking = (320 - 268) / 4 = 13; VALDA inks 280, giving 10.
    const auto tracking = (wordWidth - inked) / (float) (word.length() - 1);

    for (auto c : word)
    {
        const auto& glyph = glyphs.at (c);
        juce::Path centre;
        glyph.draw (centre, x, top);

        juce::Path outline;
        // Turns the centre lines into a filled outline with butt ends, so each end stops exactly
        // where its centre line does.
        juce::PathStrokeType (stroke, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
            .createStrokedPath (outline, centre);
        g.fillPath (outline);
        x += glyph.width + tracking;
    }
}

void drawEmblem (juce::Graphics& g)
{
    const juce::Rectangle<float> tile (10.0f, 12.0f, 198.0f, 198.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff5a72ff), tile.getX(), tile.getY(),
                                             juce::Colour (0xff6a35c8), tile.getRight(), tile.getBottom(), false));
    g.fillRoundedRectangle (tile, 48.0f);

    // A soft light along the top edge gives the tile some depth on the dark header.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.16f), 0.0f, tile.getY(),
                                             juce::Colours::white.withAlpha (0.0f), 0.0f, tile.getCentreY(), false));
    g.fillRoundedRectangle (tile, 48.0f);

    const auto c = tile.getCentre();
    g.setColour (letterColour);
    // The ring's centre radius is 62 with a stroke of 17, so its outer edge lies 70.5 from the
    // centre, inside the tile's half-width of 99.
    g.drawEllipse (c.x - 62.0f, c.y - 62.0f, 124.0f, 124.0f, 17.0f);

    // One period of a wave, inside the ring's opening.
    juce::Path wave;
    const auto halfSpan = 40.0f;
    const auto amplitude = 22.0f;

    for (int i = 0; i <= 64; ++i)
    {
        const auto u = (float) i / 64.0f;
        // u runs from 0 to 1 over 65 points across 80 pixels; the minus sign puts the first
        // half-period above the centre, since y grows downward.
        const auto px = c.x - halfSpan + 2.0f * halfSpan * u;
        const auto py = c.y - amplitude * std::sin (u * juce::MathConstants<float>::twoPi);

        if (i == 0)
            wave.startNewSubPath (px, py);
        else
            wave.lineTo (px, py);
    }

    g.strokePath (wave, juce::PathStrokeType (14.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: trovik_logo <output.png>\n";
        return 2;
    }

    juce::Image image (juce::Image::ARGB, imageWidth, imageHeight, true);

    {
        juce::Graphics g (image);
        drawEmblem (g);

        const auto glyphs = makeGlyphs();
        // Centres both bands and the gap vertically: (222 - 136 - 26) / 2 = 30, so the lines start
        // at y 30 and 124.
        const auto top = ((float) imageHeight - 2.0f * capHeight - lineGap) * 0.5f;
        g.setColour (letterColour);
        drawWord (g, glyphs, "OSTRE", wordLeft, top);
        drawWord (g, glyphs, "VALDA", wordLeft, top + capHeight + lineGap);
    }

    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1]));
    // An existing file is deleted first because FileOutputStream appends to a file that already
    // exists.
    target.deleteFile();
    juce::FileOutputStream out (target);

    // Failing to open or encode returns 1, apart from the usage error's 2.
    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
    {
        std::cerr << "cannot write " << target.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
