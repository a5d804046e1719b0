// What the front end draws over the picture it presents: short messages that fade after a few
// seconds, and the canvas the menu and the start screen draw on.
//
// overlay_canvas draws on the host's copy of the picture (the display output's frame buffer, at
// whatever depth it has), never on the machine's own picture: boxes, a dimmed picture and text in
// the front end's font (frontend/font.h). At 8 bits per pixel its colours take the palette's last
// five entries while it draws anything (those colours of the picture are lost meanwhile), and
// dimming is a chequer of black.
//
// on_screen_messages keeps the last few messages with the time each appeared and draws those that
// are younger than message_lifetime_ns at the bottom of the picture, newest last.
//
// Tested in tests/frontend/osd_test.cpp (drawing at every depth, the messages' life).
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

enum class overlay_colour : int32_t { black, white, grey, highlight, panel, count };

class overlay_canvas {
public:
    // pixels: the picture's first pixel; palette: the 8-bit picture's 256 entries (else unused).
    overlay_canvas(uint8_t* pixels, int32_t pitch, int32_t width, int32_t height, int32_t bits,
                   palette_colour* palette);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    // Rectangles are clipped to the picture.
    void fill(int32_t x, int32_t y, int32_t w, int32_t h, overlay_colour colour);
    void dim(int32_t x, int32_t y, int32_t w, int32_t h);
    // Text from (x, y), one cell per character, cut at the picture's edge; the width it takes.
    int32_t text(int32_t x, int32_t y, const std::string& text, overlay_colour colour);
    // Text in a dark box with a margin of 2 pixels, as messages and menus show it.
    void boxed_text(int32_t x, int32_t y, const std::string& text, overlay_colour colour);
    // A picture of rgb (3 bytes a pixel, rows of w pixels) at (x, y).
    void image(int32_t x, int32_t y, const uint8_t* rgb, int32_t w, int32_t h);

    static int32_t text_width(const std::string& text);

private:
    void put(int32_t x, int32_t y, overlay_colour colour);
    void put_rgb(int32_t x, int32_t y, uint32_t rgb);
    void darken(int32_t x, int32_t y);
    uint8_t* at(int32_t x, int32_t y) const;

    uint8_t* pixels_;
    int32_t pitch_;
    int32_t width_;
    int32_t height_;
    int32_t bits_;
    palette_colour* palette_;
    bool palette_taken_ = false;
};

// Something that draws over the picture as it is presented (the session's messages and menu).
class picture_overlay {
public:
    virtual ~picture_overlay() = default;
    virtual void draw(overlay_canvas& canvas) = 0;
};

constexpr int64_t message_lifetime_ns = 3'000'000'000;

class on_screen_messages {
public:
    static constexpr int32_t kept = 4;

    // A new message from now (clock_ns); the oldest of a full set goes.
    void show(const std::string& text, int64_t now_ns);
    // Draws the living messages at the bottom of the canvas.
    void draw(overlay_canvas& canvas, int64_t now_ns) const;
    // The messages living at now_ns, oldest first (tests, and whether a picture needs them).
    int32_t living(int64_t now_ns) const;
    const std::string& text(int32_t i) const { return texts_[(first_ + i) % kept]; }
    void clear() { count_ = first_ = 0; }

private:
    std::string texts_[kept];
    int64_t shown_ns_[kept] = {};
    int32_t first_ = 0;
    int32_t count_ = 0;
};
