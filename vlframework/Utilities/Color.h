// The framework's colour: four float components from 0 to 1. Skins give colours as hexadecimal text
// ("0xFFD3D3D3"), renderers and bitmaps as packed 0xAARRGGBB words. A default colour is opaque black, so
// colour text that gives only red, green and blue yields an opaque colour.
#pragma once

#include <cstdint>

struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 1;

  // Equal when all four components are exactly equal.
  bool operator==(const Color&) const = default;

  // All four components from a packed 0xAARRGGBB word.
  Color& FromARGB(uint32_t argb);
  // An optional "0x" or "0X", then 8 hexadecimal digits (all four components), 6 (red, green, blue;
  // alpha unchanged) or 2 (alpha only). Reading stops at the first character that is not a hexadecimal
  // digit (those digits count as 0); a null text or any other length changes nothing.
  Color& FromHexString(const char* text);
  // Each component times 255, rounded half away from zero and clamped to 0..255 (NaN gives 0).
  uint32_t ToARGB() const;
};
