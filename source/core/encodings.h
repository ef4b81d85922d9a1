#pragma once
// The two encodings that recur in controller memory across the model families:
// the packed 4-byte date-time and the one-byte text with Cyrillic letters.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/timestamp.h"

// Packed date-time b0..b3: second and month bits 0-1 in b0, minute and month
// bits 2-3 in b1, hour and year bits 0-2 in b2, day and year bits 3-5 in b3.
// For the mod letters 'G', 'H' and 'I' only bits 5-6 of b3 belong to the year
// (bit 7 is a flag of the record). All zero or all one bits: no date (null).
timestamp decode_packed_time(const std::uint8_t* bytes, std::uint8_t mod_letter);

// Adds the hundredths-of-a-second byte that follows a packed date in event
// records: ((byte & 0x7F) mod 99) x 10 ms. A null time stays null.
timestamp add_hundredths(timestamp t, std::uint8_t hundredths);

// One character per byte. Letters lie at 160-206 (alternate == false) or at
// 128-174 (alternate == true); a few symbol bytes are the same in both modes;
// bytes 32-128 are themselves; anything else is a space. Trailing white space
// is removed.
std::wstring decode_device_text(bool alternate, const std::uint8_t* bytes, std::size_t length);
