// PNG files of pictures: 8-bit RGB, rows top to bottom, 3 bytes a pixel (red, green, blue).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes width x height pixels. 0, or 1 when the file cannot be written (nothing is left behind).
int write_png(const char* path, const uint8_t* rgb, int32_t width, int32_t height);

// Reads an 8-bit RGB or RGBA PNG into rgb (alpha dropped). 0, or 1 with a reason in error.
int read_png(const char* path, std::vector<uint8_t>& rgb, int32_t& width, int32_t& height, std::string& error);
