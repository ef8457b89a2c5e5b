// CRC-32 (ISO 3309, the checksum of PNG chunks), eight bytes a step.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace zorwic {

// Continues `crc` (0 to start) over `size` bytes.
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size);

}  // namespace zorwic
