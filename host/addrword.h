// The one place where an address meets a 32-bit record word.
//
// On a 32-bit build the word is the address itself. On a 64-bit build (the
// native library, the Wine test build) an address does not fit a word, so it
// is swapped for a token from a small fixed table; the test hosts and the
// command-line tool link the library and use the same two helpers, so both
// sides of the record agree. No other code casts a pointer to a record word.
#pragma once
#include <cstdint>

namespace qv {

// Word for an address; 0 for a null address.
uint32_t WordFromAddress(const void* p);
// Address for a word; null for 0 or for a word that names no address.
void* AddressFromWord(uint32_t w);

}  // namespace qv
