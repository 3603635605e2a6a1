// Reading the pictures back: the cells of a text picture, and a PNG image decoded with libpng
// and compared cell by cell with them.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

namespace maze::testing {

// The cells of a text picture, row by row: '*', ' ' or '.'.
inline std::vector<std::string> cellsOf(const std::string& picture) {
  std::vector<std::string> rows;
  size_t start = 1;  // past the leading line feed
  for (size_t line = 0, end; (end = picture.find('\n', start)) != std::string::npos;
       start = end + 1, ++line) {
    if (line % 2 == 0) continue;  // a border
    std::string cells;
    for (size_t c = start + 1; c < end; c += 2) cells.push_back(picture[c]);
    rows.push_back(cells);
  }
  return rows;
}

struct Image {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  std::vector<png_byte> rgb;
  png_byte bitDepth = 0;
  png_byte colourType = 0;
};

inline Image decoded(const std::string& bytes) {
  Image image;
  png_image reader{};
  reader.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&reader, bytes.data(), bytes.size())) {
    ADD_FAILURE() << "not a PNG: " << reader.message;
    return image;
  }
  reader.format = PNG_FORMAT_RGB;
  image.width = reader.width;
  image.height = reader.height;
  image.rgb.resize(PNG_IMAGE_SIZE(reader));
  EXPECT_TRUE(png_image_finish_read(&reader, nullptr, image.rgb.data(), 0, nullptr))
      << reader.message;
  // The header's own bit depth and colour type (bytes 24 and 25).
  image.bitDepth = static_cast<png_byte>(bytes[24]);
  image.colourType = static_cast<png_byte>(bytes[25]);
  return image;
}

// Each cell of the text picture is a square of scale x scale pixels of its colour: walls
// black, open cells white, the path red.
inline void expectImageShowsCells(const Image& image, const std::vector<std::string>& cells,
                                  int32_t scale) {
  ASSERT_FALSE(cells.empty());
  const auto side = static_cast<png_uint_32>(scale);
  ASSERT_EQ(image.width, static_cast<png_uint_32>(cells[0].size()) * side);
  ASSERT_EQ(image.height, static_cast<png_uint_32>(cells.size()) * side);
  for (png_uint_32 y = 0; y < image.height; ++y) {
    for (png_uint_32 x = 0; x < image.width; ++x) {
      const char cell = cells[y / side][x / side];
      const png_byte* pixel = &image.rgb[3 * (size_t{y} * image.width + x)];
      const std::vector<png_byte> expected = cell == '*'   ? std::vector<png_byte>{0, 0, 0}
                                             : cell == '.' ? std::vector<png_byte>{255, 0, 0}
                                                           : std::vector<png_byte>{255, 255, 255};
      ASSERT_EQ(std::vector<png_byte>(pixel, pixel + 3), expected) << "pixel " << x << ", " << y;
    }
  }
}

}  // namespace maze::testing
