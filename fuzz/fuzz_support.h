// What the fuzz targets share: cutting an input into texts, blocks that
// the sanitizer guards on both sides, and quiet standard streams.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sanitizer/allocator_interface.h>

#include <string>
#include <vector>

// Stops a target at once with a line that names the broken rule; libFuzzer
// keeps the input that did it.
#define FUZZ_CHECK(condition)                                                        \
    do {                                                                             \
        if (!(condition)) {                                                          \
            fprintf(fuzzReport, "%s:%d: check failed: %s\n", __FILE__, __LINE__,     \
                    #condition);                                                     \
            abort();                                                                 \
        }                                                                            \
    } while (0)

// The stream the checks write to: the real standard error, kept when the
// program's own stdout and stderr are sent to /dev/null.
inline FILE* fuzzReport = stderr;

// Sends the program's printing to /dev/null. The sanitizers and libFuzzer
// write to the file descriptor or to the stream they took at start-up, so
// their reports still appear.
inline void DiscardProgramOutput()
{
    static FILE* sink = fopen("/dev/null", "w");
    if (sink == nullptr || stdout == sink) return;
    fuzzReport = stderr;
    stdout = sink;
    stderr = sink;
}

// Reads an input front to back: fixed-size numbers, then texts cut at NUL
// bytes, then whatever is left. Past the end every read gives zeros and
// empty texts.
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint32_t Number(size_t bytes)
    {
        uint32_t value = 0;
        for (size_t i = 0; i < bytes && offset_ < size_; i++) {
            value |= static_cast<uint32_t>(data_[offset_++]) << (8 * i);
        }
        return value;
    }

    // Up to the next NUL (which is consumed), or to the end.
    std::string Text()
    {
        size_t start = offset_;
        while (offset_ < size_ && data_[offset_] != 0) offset_++;
        std::string text(reinterpret_cast<const char*>(data_) + start, offset_ - start);
        if (offset_ < size_) offset_++;
        return text;
    }

    // Up to the next line end (consumed), or to the end.
    std::string Line()
    {
        size_t start = offset_;
        while (offset_ < size_ && data_[offset_] != '\n') offset_++;
        std::string text(reinterpret_cast<const char*>(data_) + start, offset_ - start);
        if (offset_ < size_) offset_++;
        return text;
    }

    // A length (2 bytes, little-endian) and that many bytes, NULs and all.
    std::string Bytes()
    {
        size_t length = Number(2);
        if (length > size_ - offset_) length = size_ - offset_;
        std::string bytes(reinterpret_cast<const char*>(data_) + offset_, length);
        offset_ += length;
        return bytes;
    }

    bool AtEnd() const { return offset_ >= size_; }

    std::string Rest()
    {
        std::string text(reinterpret_cast<const char*>(data_) + offset_, size_ - offset_);
        offset_ = size_;
        return text;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

// A heap block of exactly size bytes: ASan reports any access at or beyond
// its end, and before its start. The bytes are set to fill, so that a
// reader cannot lean on a lucky NUL.
class GuardedBlock {
public:
    // Under ASan a block of size 0 is a real one with no byte in reach.
    explicit GuardedBlock(size_t size, uint8_t fill = 0xa5)
        : bytes_(static_cast<char*>(malloc(size))), size_(size)
    {
        if (bytes_ == nullptr) abort();
        if (size != 0) memset(bytes_, fill, size);
    }
    GuardedBlock(const std::string& text, bool terminate)
        : GuardedBlock(text.size() + (terminate ? 1 : 0))
    {
        memcpy(bytes_, text.data(), text.size());
        if (terminate) bytes_[text.size()] = '\0';
    }
    ~GuardedBlock() { free(bytes_); }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    char* get() const { return bytes_; }
    size_t size() const { return size_; }

    // True when the block holds a NUL before its end.
    bool Terminated() const { return memchr(bytes_, '\0', size_) != nullptr; }

private:
    char* bytes_;
    size_t size_;
};

// True when p points into [block, block + size).
inline bool Inside(const void* p, const void* block, size_t size)
{
    const char* c = static_cast<const char*>(p);
    const char* b = static_cast<const char*>(block);
    return c >= b && c < b + size;
}

// True when p is the start of a block of the C library's allocator (as the
// sanitizer's allocator sees it).
inline bool HeapBlock(const void* p)
{
    return p != nullptr && __sanitizer_get_ownership(p) != 0;
}
