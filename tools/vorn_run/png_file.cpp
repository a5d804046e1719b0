/*
 * Writes 8-bit RGB pictures as PNG files row by row and reads PNG files back through libpng's
 * simplified interface. write_png owns the file and removes it when writing fails, while
 * write_rows owns the libpng structures and turns an error jump into false.
 */
#include "tools/vorn_run/png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// libpng reports its errors by longjmp; these keep it from printing to standard error.
void png_failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_warned(png_structp, png_const_charp) {}

// Everything the write touches is set up before setjmp, so the jump skips no constructor.
bool write_rows(std::FILE* file, const uint8_t* rgb, int32_t width, int32_t height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // setjmp gives 0 at first; a jump from png_failed comes back here with 1, and the structures
    // are freed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are packed at 3 bytes a pixel: at width 320, row 2 starts at byte 1920.
    for (int32_t y = 0; y < height; ++y) png_write_row(png, rgb + static_cast<size_t>(y) * width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

int write_png(const char* path, const uint8_t* rgb, int32_t width, int32_t height) {
    if (!path || !rgb || width <= 0 || height <= 0) return 1;
    file_handle file(std::fopen(path, "wb"));
    if (!file) return 1;
    bool ok = write_rows(file.get(), rgb, width, height);
    // release keeps the handle from closing the file again. fclose stands first so that it runs
    // even after a failed write, and its result counts because buffered bytes may fail only then.
    ok = std::fclose(file.release()) == 0 && ok;
    if (!ok) std::remove(path);
    return ok ? 0 : 1;
}

int read_png(const char* path, std::vector<uint8_t>& rgb, int32_t& width, int32_t& height, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        error = std::string("cannot read '") + path + "': " + image.message;
        return 1;
    }
    // Must be set before PNG_IMAGE_SIZE, which depends on it; libpng converts other colour types
    // to these 3 bytes a pixel.
    image.format = PNG_FORMAT_RGB;
    rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        error = std::string("cannot decode '") + path + "': " + image.message;
        png_image_free(&image);
        return 1;
    }
    width = static_cast<int32_t>(image.width);
    height = static_cast<int32_t>(image.height);
    return 0;
}
