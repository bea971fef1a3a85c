#include "shell/configuration.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace heathmoor {
namespace {

struct Pixel {
  int red, green, blue, alpha;
};

Pixel pixel_at(const WindowIcon& icon, int x, int y) {
  const uint8_t* at = icon.rgba.data() + (y * icon.width + x) * 4;
  return {at[0], at[1], at[2], at[3]};
}

// The icon is drawn from the logo at build time: a wrong pixel format or a
// failed drawing shows in a few telling pixels.
TEST(WindowIcon, IsTheLeafMarkOnItsRoundedDarkGreenSquareAsRawRgba) {
  ShellConfiguration config = prepare_configuration(embedded_front_end());
  const WindowIcon& icon = config.icon;
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  ASSERT_EQ(icon.rgba.size(), 4096u);

  EXPECT_EQ(pixel_at(icon, 0, 0).alpha, 0) << "the rounded corner is transparent";
  Pixel square = pixel_at(icon, 16, 2);
  EXPECT_EQ(square.alpha, 255);
  EXPECT_LE(std::abs(square.red - 0x18) + std::abs(square.green - 0x3c) + std::abs(square.blue - 0x2c), 6);
  Pixel leaf = pixel_at(icon, 17, 13);
  EXPECT_EQ(leaf.alpha, 255);
  EXPECT_GT(leaf.green, 0xc0) << "the pale leaf";
}

}  // namespace
}  // namespace heathmoor
