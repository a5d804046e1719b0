/*
 * Turns 8-bit RGB pixels into PNG bytes and back through libpng. Encoding drives the row-by-row
 * write interface, whose output callback appends each piece to a caller's vector; writing a file
 * encodes into such a vector first and hands it on only once complete. Reading uses libpng's
 * simplified interface, which reports failure by return value and so needs no jump.
 */
#include "frontend/png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// libpng reports its errors by longjmp; these keep it from printing to standard error.
void png_failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_warned(png_structp, png_const_charp) {}

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void flush_nothing(png_structp) {}

// Everything the encoding touches is set up before setjmp, so the jump skips no constructor.
bool encode_rows(std::vector<uint8_t>& out, const uint8_t* rgb, int32_t width, int32_t height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // A libpng error in any later call lands here with a nonzero value, so this one branch frees
    // both structs for the whole encode.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, append_bytes, flush_nothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The cast makes the offset a size_t product: at 30000 x 30000 the last rows start beyond 2^31
    // bytes, too far for int32_t.
    for (int32_t y = 0; y < height; ++y) png_write_row(png, rgb + static_cast<size_t>(y) * width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

// On failure during encoding, out may hold the part already appended, so only a return of 0 makes
// it usable.
int encode_png(std::vector<uint8_t>& out, const uint8_t* rgb, int32_t width, int32_t height) {
    out.clear();
    if (!rgb || width <= 0 || height <= 0) return 1;
    return encode_rows(out, rgb, width, height) ? 0 : 1;
}

int write_png(const char* path, const uint8_t* rgb, int32_t width, int32_t height, std::vector<uint8_t>& work,
              safe_file_error* error) {
    if (!path || encode_png(work, rgb, width, height) != 0) {
        if (error) std::snprintf(error->text, sizeof error->text, "the picture could not be encoded");
        return 1;
    }
    return write_file_safely(path, work.data(), work.size(), error);
}

int read_png(const char* path, std::vector<uint8_t>& rgb, int32_t& width, int32_t& height, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        error = std::string("cannot read '") + path + "': " + image.message;
        return 1;
    }
    image.format = PNG_FORMAT_RGB;
    // The size depends on the format just set: 320 x 224 in RGB gives 320 * 3 * 224 = 215040
    // bytes.
    rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        error = std::string("cannot decode '") + path + "': " + image.message;
        png_image_free(&image);
        return 1;
    }
    // Set only after a full decode, so a failed read leaves the caller's width and height
    // untouched.
    width = static_cast<int32_t>(image.width);
    height = static_cast<int32_t>(image.height);
    return 0;
}
