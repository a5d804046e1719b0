// Drawing the picture line by line as the beam passes: each active line is drawn from the VDP's
// state at the start of that line, before the line's processor slices run, so a change made during
// line L shows from line L + 1. A frame that will not be shown works out only the sprite flags.
#include "machine/machine.h"

void machine::line_started(int32_t line) {
    if (line == 0) {
        // A frame nobody will see leaves the last drawn picture as it is.
        if (picture_wanted) start_picture(picture);
        picture.pixel_overflow = 0;
        picture.odd_field = vdp.odd_frame;
    }
    if (line >= visible_lines) return;
    line_status status;
    status.sprite_overflow = vdp.sprite_overflow;
    status.sprite_collision = vdp.sprite_collision;
    draw_line(&vdp, picture, line, picture_wanted, status);
    vdp.sprite_overflow = static_cast<uint8_t>(status.sprite_overflow);
    vdp.sprite_collision = static_cast<uint8_t>(status.sprite_collision);
}
