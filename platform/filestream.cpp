#include "filestream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "streamseek.h"

namespace {

struct FileStream {
    std::FILE* file;
    uint32_t size;          // fixed when opened
    uint32_t position;      // 0 .. size
    uint32_t filePosition;  // where the FILE stands; seeking only when it differs keeps its buffer
};

}  // namespace

void* FileOpen(const char* path) {
    if (path == nullptr) return nullptr;
    // Without blocking: opening a FIFO for reading would wait for a writer for ever.
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    struct stat info {};
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > INT32_MAX) {
        close(descriptor);
        return nullptr;
    }
    std::FILE* file = fdopen(descriptor, "rb");
    if (file == nullptr) {
        close(descriptor);
        return nullptr;
    }
    return new FileStream{file, static_cast<uint32_t>(info.st_size), 0, 0};
}

void FileClose(void* handle) {
    auto* stream = static_cast<FileStream*>(handle);
    if (stream == nullptr) return;
    std::fclose(stream->file);
    delete stream;
}

int32_t FileRead(uint8_t* destination, uint32_t count, void* handle) {
    auto* stream = static_cast<FileStream*>(handle);
    if (stream == nullptr) return 0;
    uint32_t n = stream->size - stream->position;
    if (count < n) n = count;
    if (n == 0) return 0;
    if (stream->filePosition != stream->position) {
        if (std::fseek(stream->file, static_cast<long>(stream->position), SEEK_SET) != 0) return 0;
        stream->filePosition = stream->position;
    }
    size_t delivered = std::fread(destination, 1, n, stream->file);
    stream->position += static_cast<uint32_t>(delivered);
    stream->filePosition = stream->position;
    return static_cast<int32_t>(delivered);
}

void FileSeek(void* handle, int32_t offset, uint8_t origin) {
    auto* stream = static_cast<FileStream*>(handle);
    if (stream != nullptr) stream->position = ClampedSeekTarget(stream->position, stream->size, offset, origin);
}

uint32_t FileTell(void* handle) {
    auto* stream = static_cast<FileStream*>(handle);
    return stream == nullptr ? 0 : stream->position;
}

StreamCallbackSet FileStreamCallbacks() { return {FileOpen, FileClose, FileRead, FileSeek, FileTell}; }

std::string FileOpenProblem(const char* path) {
    if (path == nullptr) return std::strerror(EINVAL);
    struct stat info {};
    if (stat(path, &info) != 0) return std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return "it is a directory";
    if (S_ISFIFO(info.st_mode)) return "it is a FIFO, not a file";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "it is a device, not a file";
    if (S_ISSOCK(info.st_mode)) return "it is a socket, not a file";
    if (!S_ISREG(info.st_mode)) return "it is not a regular file";
    if (info.st_size > INT32_MAX) return "it is over 2 GiB, too large for the loader";
    // The permissions, as the open itself will meet them.
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return std::strerror(errno);
    close(descriptor);
    return "";
}
