#include "core/network/StateStream.h"

namespace kx {

const net::NetValue* StateStream::Next(size_t wanted) {
    if (writing_) return Fail("a writing stream cannot be read"), nullptr;
    if (Failed()) return nullptr;
    if (read_ >= values_.size()) {
        Fail("read value " + std::to_string(read_ + 1) + " as " + net::ValueTypeName(wanted) +
             ", but the owner wrote only " + std::to_string(values_.size()));
        return nullptr;
    }
    const net::NetValue& v = values_[read_];
    if (v.index() != wanted) {
        Fail("value " + std::to_string(read_ + 1) + " is a " + net::ValueTypeName(v) +
             ", read as " + net::ValueTypeName(wanted));
        return nullptr;
    }
    ++read_;
    return &v;
}

void StateStream::CheckAllRead() {
    if (!writing_ && !Failed() && read_ != values_.size())
        Fail("the owner wrote " + std::to_string(values_.size()) + " values and " +
             std::to_string(read_) + " were read");
}

}  // namespace kx
