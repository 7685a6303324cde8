#pragma once
// Paths kept in little memory while a list is built, and read back in order: each path is stored
// as the length it shares with the path before it and the bytes after that. The paths of a walk
// share their folders, so most take a few bytes beyond their names.

#include <cstddef>
#include <string>
#include <string_view>

class TPathSequence {
public:
    void Add(std::string_view path);
    size_t Count() const { return FCount; }

    // Reads the paths in the order they were added, from the first.
    class TReader {
    public:
        explicit TReader(const TPathSequence& paths) : FPaths(&paths) {}
        // Moves to the next path; false past the last one added.
        bool Next();
        const std::string& Path() const { return FPath; }

    private:
        const TPathSequence* FPaths;
        size_t FAt = 0;    // byte offset of the next record
        std::string FPath; // the path read last
    };

private:
    std::string FBytes; // per path: shared length, rest length (both LEB128), rest
    std::string FLast;
    size_t FCount = 0;
};
