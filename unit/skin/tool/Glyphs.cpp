/*
 * Draws small symbols, chosen by name, from the polygons, rectangles and circles of a Canvas.
 * Coordinates are fractions of a square, so one description serves every size, and the canvas
 * smooths the edges. Inner details are painted over the body in a darker shade of the same colour,
 * which is why the body comes first in each symbol. They are opaque marks, not holes that show the
 * background.
 */
#include "Glyphs.h"

namespace skin {

// The square has its top left corner at (x, y) and side s. An unknown name draws nothing and
// returns false, so a caller can report it. Only "bars" reads level.
bool draw_glyph(Canvas& c, const std::string& name, float x, float y, float s, uint32_t colour,
                int level) {
    // Maps a fraction of the square to canvas coordinates: with x = 10 and s = 20, a fraction of
    // 0.5 becomes 20. The rect and circle calls take sizes too, so they scale by hand.
    auto P = [&](float fx, float fy) { return PointF{x + fx * s, y + fy * s}; };
    if (name == "up") {
        c.polygon({P(0.5f, 0.2f), P(0.85f, 0.72f), P(0.15f, 0.72f)}, colour);
    } else if (name == "down") {
        c.polygon({P(0.15f, 0.28f), P(0.85f, 0.28f), P(0.5f, 0.8f)}, colour);
    } else if (name == "left") {
        c.polygon({P(0.72f, 0.15f), P(0.72f, 0.85f), P(0.2f, 0.5f)}, colour);
    } else if (name == "right" || name == "play") {
        c.polygon({P(0.28f, 0.15f), P(0.8f, 0.5f), P(0.28f, 0.85f)}, colour);
    } else if (name == "pause") {
        c.rect(x + 0.25f * s, y + 0.18f * s, 0.17f * s, 0.64f * s, colour);
        c.rect(x + 0.58f * s, y + 0.18f * s, 0.17f * s, 0.64f * s, colour);
    } else if (name == "stop") {
        c.rect(x + 0.22f * s, y + 0.22f * s, 0.56f * s, 0.56f * s, colour);
    } else if (name == "next") {
        c.polygon({P(0.18f, 0.2f), P(0.62f, 0.5f), P(0.18f, 0.8f)}, colour);
        c.rect(x + 0.66f * s, y + 0.2f * s, 0.12f * s, 0.6f * s, colour);
    } else if (name == "prev") {
        // Mirrors "next" about the middle: 0.18 becomes 0.82, and the bar from 0.66 to 0.78
        // becomes one from 0.22 to 0.34. A change to one needs the same change in the other.
        c.polygon({P(0.82f, 0.2f), P(0.38f, 0.5f), P(0.82f, 0.8f)}, colour);
        c.rect(x + 0.22f * s, y + 0.2f * s, 0.12f * s, 0.6f * s, colour);
    } else if (name == "folder") {
        c.polygon({P(0.1f, 0.25f), P(0.4f, 0.25f), P(0.47f, 0.33f), P(0.9f, 0.33f), P(0.9f, 0.8f),
                   P(0.1f, 0.8f)},
                  colour);
        c.rect(x + 0.1f * s, y + 0.4f * s, 0.8f * s, 0.03f * s, mix(colour, 0x000000, 0.35f));
    } else if (name == "note") {
        c.circle(x + 0.36f * s, y + 0.72f * s, 0.14f * s, colour);
        // The stem runs down to 0.74, past the centre of the head at 0.72, so the two join without
        // a gap.
        c.rect(x + 0.44f * s, y + 0.18f * s, 0.07f * s, 0.56f * s, colour);
        c.polygon({P(0.48f, 0.18f), P(0.78f, 0.3f), P(0.78f, 0.42f), P(0.48f, 0.3f)}, colour);
    } else if (name == "film") {
        c.rect(x + 0.15f * s, y + 0.2f * s, 0.7f * s, 0.6f * s, colour);
        uint32_t hole = mix(colour, 0x000000, 0.7f);
        // The holes start at 0.2, 0.37, 0.54 and 0.71. The last ends at 0.8, inside the frame's
        // right edge at 0.85.
        for (int k = 0; k < 4; ++k) {
            c.rect(x + (0.2f + 0.17f * k) * s, y + 0.24f * s, 0.09f * s, 0.08f * s, hole);
            c.rect(x + (0.2f + 0.17f * k) * s, y + 0.68f * s, 0.09f * s, 0.08f * s, hole);
        }
    } else if (name == "photo") {
        c.rect(x + 0.12f * s, y + 0.22f * s, 0.76f * s, 0.56f * s, colour);
        uint32_t dark = mix(colour, 0x000000, 0.6f);
        c.polygon(
            {P(0.18f, 0.72f), P(0.42f, 0.42f), P(0.6f, 0.64f), P(0.7f, 0.54f), P(0.82f, 0.72f)},
            dark);
        c.circle(x + 0.7f * s, y + 0.36f * s, 0.06f * s, dark);
    } else if (name == "check") {
        c.polygon({P(0.16f, 0.5f), P(0.28f, 0.38f), P(0.43f, 0.53f), P(0.74f, 0.22f),
                   P(0.86f, 0.34f), P(0.43f, 0.77f)},
                  colour);
    } else if (name == "bars") {
        for (int k = 0; k < 4; ++k) {
            // The first level bars are lit and the others dimmed: level 2 lights bars 0 and 1.
            // Zero or less dims all four, and four or more lights them all, so no range check is
            // needed.
            uint32_t col = k < level ? colour : mix(colour, 0x000000, 0.7f);
            // Heights grow from 0.2 to 0.74 of the square. Subtracting h from the common foot at
            // 0.85 makes the bars grow upwards, since y increases downwards.
            float h = (0.2f + 0.18f * k) * s;
            c.rect(x + (0.12f + 0.2f * k) * s, y + 0.85f * s - h, 0.14f * s, h, col);
        }
    } else if (name == "alert") {
        c.polygon({P(0.5f, 0.1f), P(0.92f, 0.86f), P(0.08f, 0.86f)}, colour);
        uint32_t mark = mix(colour, 0x000000, 0.8f);
        c.rect(x + 0.46f * s, y + 0.36f * s, 0.08f * s, 0.28f * s, mark);
        c.rect(x + 0.46f * s, y + 0.7f * s, 0.08f * s, 0.08f * s, mark);
    } else if (name == "mobile") {
        c.rect(x + 0.3f * s, y + 0.1f * s, 0.4f * s, 0.8f * s, colour);
        uint32_t dark = mix(colour, 0x000000, 0.7f);
        c.rect(x + 0.35f * s, y + 0.2f * s, 0.3f * s, 0.45f * s, dark);
        c.circle(x + 0.5f * s, y + 0.78f * s, 0.05f * s, dark);
    } else if (name == "house") {
        c.polygon({P(0.5f, 0.12f), P(0.9f, 0.48f), P(0.1f, 0.48f)}, colour);
        // The walls start at 0.46, slightly above the base of the roof at 0.48; the overlap keeps
        // smoothed edges from leaving a seam.
        c.rect(x + 0.2f * s, y + 0.46f * s, 0.6f * s, 0.4f * s, colour);
        c.rect(x + 0.43f * s, y + 0.6f * s, 0.14f * s, 0.26f * s, mix(colour, 0x000000, 0.7f));
    } else if (name == "office") {
        c.rect(x + 0.22f * s, y + 0.1f * s, 0.56f * s, 0.8f * s, colour);
        uint32_t window = mix(colour, 0x000000, 0.7f);
        // Window rows start at 0.18, 0.33, 0.48 and 0.63, so the lowest ends at 0.72, clear of the
        // door that starts at 0.78.
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 2; ++col)
                c.rect(x + (0.3f + 0.24f * col) * s, y + (0.18f + 0.15f * row) * s, 0.16f * s,
                       0.09f * s, window);
        c.rect(x + 0.43f * s, y + 0.78f * s, 0.14f * s, 0.12f * s, window);
    } else if (name == "memo") {
        c.rect(x + 0.2f * s, y + 0.1f * s, 0.6f * s, 0.8f * s, colour);
        uint32_t line = mix(colour, 0x000000, 0.7f);
        // The last line is shorter, like the end of a paragraph.
        for (int k = 0; k < 4; ++k)
            c.rect(x + 0.28f * s, y + (0.24f + 0.16f * k) * s, (k == 3 ? 0.26f : 0.44f) * s,
                   0.06f * s, line);
    } else if (name == "media") {
        // Multimedia: a frame of film with a note on it, for music and movies alike.
        draw_glyph(c, "film", x, y, s, colour);
        // The half-size note fills the middle from 0.25 to 0.75 across and 0.27 to 0.77 down. It
        // must follow the film, which would otherwise cover it.
        draw_glyph(c, "note", x + 0.25f * s, y + 0.27f * s, 0.5f * s, mix(colour, 0x000000, 0.7f));
    } else if (name == "dot") {
        c.circle(x + 0.5f * s, y + 0.5f * s, 0.2f * s, colour);
    } else {
        return false;
    }
    return true;
}

}  // namespace skin
