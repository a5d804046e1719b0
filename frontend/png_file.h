// PNG files of pictures: 8-bit RGB, rows top to bottom, 3 bytes a pixel (red, green, blue).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/safe_file.h"

// Encodes width x height pixels as a PNG file's bytes into out. 0, or 1.
int encode_png(std::vector<uint8_t>& out, const uint8_t* rgb, int32_t width, int32_t height);

// Writes width x height pixels through write_file_safely, encoding into work (kept between calls so
// that its room is reused). 0, or 1 with the cause in error: the file that was there stays as it was.
int write_png(const char* path, const uint8_t* rgb, int32_t width, int32_t height, std::vector<uint8_t>& work,
              safe_file_error* error);

// Reads an 8-bit RGB or RGBA PNG into rgb (alpha dropped). 0, or 1 with a reason in error.
int read_png(const char* path, std::vector<uint8_t>& rgb, int32_t& width, int32_t& height, std::string& error);
