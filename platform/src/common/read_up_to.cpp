// Bounded reading on top of each system's InputFile::read.
#include <algorithm>

#include "platform/files.h"
#include "tracelib/large_buffers.h"

namespace platform {

tracelib::Result<bool> readUpTo(InputFile& in, const std::string& name, std::string& into,
                                uint64_t limit) {
  constexpr size_t kChunk = size_t{1} << 20;
  const uint64_t expected = in.sizeHint();
  while (into.size() < limit) {
    // A file of known size: the rest of it and one byte more, which finds
    // the end without a further chunk (every read zero-fills its room first).
    const uint64_t want = expected >= into.size() ? expected - into.size() + 1 : kChunk;
    // Grows geometrically, but never reserves past the limit.
    const size_t room = static_cast<size_t>(std::min<uint64_t>(want, limit - into.size()));
    if (into.capacity() - into.size() < room) {
      const size_t used = into.size();
      into.reserve(static_cast<size_t>(
          std::min<uint64_t>(limit, std::max<uint64_t>(used * 2, used + room))));
      tracelib::PrepareLargeBuffer(into.data() + used, into.capacity() - used);
    }
    tracelib::Result<size_t> n = in.read(into, room, name);
    if (!n) return n.error();
    if (n.value() == 0) return true;
  }
  // At the limit: the input ended exactly here only if nothing more comes
  // (a byte that does come is kept: a later call reads on after it).
  tracelib::Result<size_t> n = in.read(into, 1, name);
  if (!n) return n.error();
  return n.value() == 0;
}

}  // namespace platform
