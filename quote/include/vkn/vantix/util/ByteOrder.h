// Little-endian fields of stored records, read and written byte by byte so
// that neither alignment nor the host's byte order matters.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace VKN::Vantix::Util {

namespace detail {
template <std::size_t Size> struct UnsignedOfSize;
template <> struct UnsignedOfSize<1> { using type = std::uint8_t; };
template <> struct UnsignedOfSize<2> { using type = std::uint16_t; };
template <> struct UnsignedOfSize<4> { using type = std::uint32_t; };
template <> struct UnsignedOfSize<8> { using type = std::uint64_t; };
}  // namespace detail

template <class T>
void storeLE(std::uint8_t* out, T value) {
  static_assert(std::is_arithmetic_v<T>);
  using Bits = typename detail::UnsignedOfSize<sizeof(T)>::type;
  const Bits bits = std::bit_cast<Bits>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

template <class T>
T loadLE(const std::uint8_t* in) {
  static_assert(std::is_arithmetic_v<T>);
  using Bits = typename detail::UnsignedOfSize<sizeof(T)>::type;
  Bits bits = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<Bits>(Bits{in[i]} << (8 * i));
  return std::bit_cast<T>(bits);
}

}  // namespace VKN::Vantix::Util
