/*
 * Measures a UTF-8 sequence by decoding it and keeping only the length.
 */
#include "core/Utf8Text.h"

#include "platform/Utf8.h"

namespace kx70 {

std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t at) { return DecodeUtf8At(bytes, at).length; }

}  // namespace kx70
