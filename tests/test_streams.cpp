// The stream layer's forwarding, the resource reader over the embedded test resources
// (BYTES100 holds the bytes 0 to 99; EMPTY holds nothing) and the file-stream callbacks.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "filestream.h"
#include "resourcestream.h"
#include "streams.h"

namespace {

// Opens in the constructor and closes in the destructor, so the handle is closed even when an
// ASSERT returns early.
struct ResourceGuard {
    explicit ResourceGuard(const char* name) : handle(ResOpen(name)) {}
    ~ResourceGuard() { ResClose(handle); }
    // Exposes the opaque handle as a ResourceStream so tests can inspect its size, position and
    // data.
    ResourceStream* stream() const { return static_cast<ResourceStream*>(handle); }
    void* handle;
};

TEST(ResourceReader, OpensAnEmbeddedResourceAtPositionZero) {
    ResourceGuard r("BYTES100");
    ASSERT_NE(r.handle, nullptr);
    EXPECT_EQ(r.stream()->size, 100u);
    EXPECT_EQ(r.stream()->position, 0u);
    ASSERT_NE(r.stream()->data, nullptr);
    // Byte k of BYTES100 holds k.
    EXPECT_EQ(r.stream()->data[42], 42);
}

TEST(ResourceReader, MissingNameOrTypeGivesAnEmptyStream) {
    struct Case {
        const char* type;
        const char* name;
    };
    // An unknown name, the right name in lower case, a wrong type and an empty name. Each still
    // gives a non-null handle to an empty stream.
    const Case cases[] = {{"TUN", "NOSUCH"}, {"TUN", "bytes100"}, {"TUNE", "BYTES100"}, {"TUN", ""}};
    // TuneResourceType is global, so it is saved here and put back after the loop.
    const char* saved = TuneResourceType;
    for (const Case& c : cases) {
        TuneResourceType = c.type;
        ResourceGuard r(c.name);
        ASSERT_NE(r.handle, nullptr) << c.type << "/" << c.name;
        EXPECT_EQ(r.stream()->size, 0u);
        EXPECT_EQ(r.stream()->data, nullptr);
        uint8_t buffer[4] = {9, 9, 9, 9};
        // Reading from an empty stream returns 0 and leaves the buffer as it was.
        EXPECT_EQ(ResRead(buffer, 4, r.handle), 0);
        EXPECT_EQ(buffer[0], 9);
        ResSeek(r.handle, 10, 0);
        EXPECT_EQ(ResTell(r.handle), 0u);
        // Neither an absolute nor a relative seek moves an empty stream off 0.
        ResSeek(r.handle, -1, 1);
        EXPECT_EQ(ResTell(r.handle), 0u);
    }
    TuneResourceType = saved;
}

TEST(ResourceReader, AnEmptyResourceReadsNothing) {
    ResourceGuard r("EMPTY");
    EXPECT_EQ(r.stream()->size, 0u);
    uint8_t buffer[1] = {7};
    EXPECT_EQ(ResRead(buffer, 1, r.handle), 0);
    EXPECT_EQ(buffer[0], 7);
}

TEST(ResourceReader, ReadsDeliverWhatIsLeft) {
    ResourceGuard r("BYTES100");
    std::vector<uint8_t> buffer(20, 0xEE);
    EXPECT_EQ(ResRead(buffer.data(), 3, r.handle), 3);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[2], 2);
    EXPECT_EQ(buffer[3], 0xEE);
    EXPECT_EQ(ResTell(r.handle), 3u);

    ResSeek(r.handle, 96, 0);
    // From position 96 only four bytes remain, so a request for 10 returns 4.
    EXPECT_EQ(ResRead(buffer.data(), 10, r.handle), 4);
    EXPECT_EQ(buffer[0], 96);
    EXPECT_EQ(buffer[3], 99);
    EXPECT_EQ(buffer[4], 0xEE);  // past what was delivered: untouched
    EXPECT_EQ(ResTell(r.handle), 100u);
    EXPECT_EQ(ResRead(buffer.data(), 10, r.handle), 0);
    // A zero-length read at the end also returns 0.
    EXPECT_EQ(ResRead(buffer.data(), 0, r.handle), 0);
}

TEST(ResourceReader, SeeksStayWithinTheResource) {
    struct Case {
        uint32_t from;
        int32_t offset;
        uint8_t origin;
        uint32_t to;
    };
    // Origin 0 counts from the start, 1 from the current position and 2 from the end. Any target
    // past the end, or before the start, lands at 100. For example, 30 with -101 from the end
    // targets -1 and lands at 100, while -100 lands exactly at 0.
    const Case cases[] = {
        {0, 50, 0, 50},    {0, 200, 0, 100},  {0, 100, 0, 100}, {30, -16, 2, 84},
        {30, 0, 2, 100},   {30, 1, 2, 100},   {30, -100, 2, 0}, {30, -101, 2, 100},
        {0, -1, 1, 100},  // before the start lands at the end
        {10, -10, 1, 0},   {10, 5, 1, 15},    {10, 95, 1, 100}, {10, -5, 0, 100},
        {40, 7, 3, 40},    {40, 7, 255, 40},  // unknown origins leave the position
        {40, INT32_MAX, 1, 100},
    };
    for (const Case& c : cases) {
        ResourceGuard r("BYTES100");
        // Reaches the starting position with an absolute seek before applying the case.
        ResSeek(r.handle, static_cast<int32_t>(c.from), 0);
        ResSeek(r.handle, c.offset, c.origin);
        EXPECT_EQ(ResTell(r.handle), c.to) << "from " << c.from << " by " << c.offset << " origin " << int(c.origin);
        // Whatever the seek, the position never exceeds the size.
        EXPECT_LE(r.stream()->position, r.stream()->size);
    }
}

// ---- the stream layer ----

struct Recorded {
    // Each callback appends its name and a space, so the string records the order of the calls.
    std::string calls;
    std::string openedName;
    const uint8_t* destination = nullptr;
    uint32_t count = 0;
    void* handle = nullptr;
    int32_t offset = 0;
    uint8_t origin = 0;
};
// Global, because the callbacks are plain function pointers with no context argument.
Recorded Log;
// Only its address matters; it serves as a distinct, non-null handle.
int HandleToken;

void* RecordOpen(const char* name) {
    Log.calls += "open ";
    Log.openedName = name;
    return &HandleToken;
}
void* RefuseOpen(const char*) {
    Log.calls += "refuse ";
    return nullptr;
}
void RecordClose(void* handle) {
    Log.calls += "close ";
    Log.handle = handle;
}
int32_t RecordRead(uint8_t* destination, uint32_t count, void* handle) {
    Log.calls += "read ";
    Log.destination = destination;
    Log.count = count;
    Log.handle = handle;
    // Distinctive return values show that the layer passes the callback's result back unchanged.
    return 1234;
}
void RecordSeek(void* handle, int32_t offset, uint8_t origin) {
    Log.calls += "seek ";
    Log.handle = handle;
    Log.offset = offset;
    Log.origin = origin;
}
uint32_t RecordTell(void* handle) {
    Log.calls += "tell ";
    Log.handle = handle;
    return 777;
}

TEST(StreamLayer, ForwardsEachCallWithItsParametersInOrder) {
    Log = {};
    const StreamCallbackSet recording{RecordOpen, RecordClose, RecordRead, RecordSeek, RecordTell};
    ASSERT_TRUE(StreamCallbacksComplete(recording));
    // The name reaches the open callback. The returned handle, the mode and the user value are
    // stored on the stream.
    SongStream* stream = StreamOpen(recording, "MUSIC3", 5, -9);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(Log.openedName, "MUSIC3");
    EXPECT_EQ(stream->handle, &HandleToken);
    EXPECT_EQ(stream->openMode, 5);
    EXPECT_EQ(stream->userValue, -9);

    uint8_t buffer[8];
    EXPECT_EQ(StreamRead(buffer, 8, stream), 1234);
    EXPECT_EQ(Log.destination, buffer);
    EXPECT_EQ(Log.count, 8u);
    EXPECT_EQ(Log.handle, &HandleToken);

    StreamSeek(stream, -23, 1);
    EXPECT_EQ(Log.offset, -23);
    EXPECT_EQ(Log.origin, 1);
    EXPECT_EQ(StreamTell(stream), 777);

    // Cleared so that only the close callback can set it again.
    Log.handle = nullptr;
    StreamClose(stream);
    EXPECT_EQ(Log.handle, &HandleToken);
    // Each layer call invoked its callback exactly once, in the order the calls were made.
    EXPECT_EQ(Log.calls, "open read seek tell close ");
}

TEST(StreamLayer, OpenThatGivesNoneGivesNoStream) {
    Log = {};
    // When open returns null, the layer returns no stream and calls no other callback, close
    // included.
    EXPECT_EQ(StreamOpen({RefuseOpen, RecordClose, RecordRead, RecordSeek, RecordTell}, "x", 0, 0), nullptr);
    EXPECT_EQ(Log.calls, "refuse ");
}

TEST(StreamLayer, CallbackSetIsAllOrNothing) {
    struct Case {
        const char* missing;
        StreamOpenCallback open;
        StreamCloseCallback close;
        StreamReadCallback read;
        StreamSeekCallback seek;
        StreamTellCallback tell;
    };
    // Each case leaves out one of the five callbacks.
    const Case cases[] = {
        {"open", nullptr, RecordClose, RecordRead, RecordSeek, RecordTell},
        {"close", RecordOpen, nullptr, RecordRead, RecordSeek, RecordTell},
        {"read", RecordOpen, RecordClose, nullptr, RecordSeek, RecordTell},
        {"seek", RecordOpen, RecordClose, RecordRead, nullptr, RecordTell},
        {"tell", RecordOpen, RecordClose, RecordRead, RecordSeek, nullptr},
    };
    for (const Case& c : cases) {
        const StreamCallbackSet callbacks{c.open, c.close, c.read, c.seek, c.tell};
        EXPECT_FALSE(StreamCallbacksComplete(callbacks)) << c.missing;
        Log = {};
        EXPECT_EQ(StreamOpen(callbacks, "x", 0, 0), nullptr) << c.missing;
        // An incomplete set is refused before any callback runs, including open.
        EXPECT_EQ(Log.calls, "") << c.missing;
    }
}

TEST(StreamLayer, NoStreamReadsZeroAndIgnoresTheRest) {
    Log = {};
    uint8_t buffer[4];
    // A null stream reads 0 and tells 0, and seek and close do nothing.
    EXPECT_EQ(StreamRead(buffer, 4, nullptr), 0);
    EXPECT_EQ(StreamTell(nullptr), 0);
    StreamSeek(nullptr, 5, 0);
    StreamClose(nullptr);
    EXPECT_EQ(Log.calls, "");
}

TEST(StreamLayer, ResourceCallbacksServeAStream) {
    SongStream* stream = StreamOpen(ResourceStreamCallbacks(), "BYTES100", 0, 0);
    ASSERT_NE(stream, nullptr);
    uint8_t buffer[3];
    // Three bytes back from the end of 100 is 97.
    StreamSeek(stream, -3, 2);
    EXPECT_EQ(StreamTell(stream), 97);
    EXPECT_EQ(StreamRead(buffer, 3, stream), 3);
    EXPECT_EQ(buffer[2], 99);
    StreamClose(stream);
}

// ---- file streams ----

// A file of the bytes 0 to 99 in the temporary directory, removed afterwards.
struct HundredByteFile {
    HundredByteFile() {
        // The process id in the name keeps concurrent test runs from sharing a file.
        path = (std::filesystem::temp_directory_path() / ("tunecrate-streams-" + std::to_string(getpid()))).string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        for (int k = 0; k < 100; ++k) std::fputc(k, f);
        std::fclose(f);
    }
    ~HundredByteFile() { std::remove(path.c_str()); }
    std::string path;
};

TEST(FileStream, ReadsLikeTheResourceReader) {
    HundredByteFile file;
    void* handle = FileOpen(file.path.c_str());
    ASSERT_NE(handle, nullptr);
    std::vector<uint8_t> buffer(20, 0xEE);
    EXPECT_EQ(FileRead(buffer.data(), 3, handle), 3);
    EXPECT_EQ(buffer[2], 2);
    EXPECT_EQ(FileTell(handle), 3u);
    FileSeek(handle, 96, 0);
    EXPECT_EQ(FileRead(buffer.data(), 10, handle), 4);
    EXPECT_EQ(buffer[0], 96);
    EXPECT_EQ(buffer[3], 99);
    EXPECT_EQ(buffer[4], 0xEE);
    EXPECT_EQ(FileRead(buffer.data(), 10, handle), 0);
    // Seeking back after reaching the end lets reads resume.
    FileSeek(handle, 10, 0);
    EXPECT_EQ(FileRead(buffer.data(), 2, handle), 2);
    EXPECT_EQ(buffer[0], 10);
    FileClose(handle);
}

TEST(FileStream, SeeksStayWithinTheFile) {
    struct Case {
        uint32_t from;
        int32_t offset;
        uint8_t origin;
        uint32_t to;
    };
    // A subset of the resource reader's cases, expected to give the same positions.
    const Case cases[] = {
        {0, 200, 0, 100}, {30, -16, 2, 84}, {30, 0, 2, 100}, {0, -1, 1, 100}, {10, -10, 1, 0}, {40, 7, 3, 40},
    };
    HundredByteFile file;
    for (const Case& c : cases) {
        // A fresh handle for each case, so no earlier seek carries over.
        void* handle = FileOpen(file.path.c_str());
        FileSeek(handle, static_cast<int32_t>(c.from), 0);
        FileSeek(handle, c.offset, c.origin);
        EXPECT_EQ(FileTell(handle), c.to) << "from " << c.from << " by " << c.offset << " origin " << int(c.origin);
        uint8_t byte = 0;
        // At position 100 nothing is left to read; elsewhere the byte read equals its position.
        EXPECT_EQ(FileRead(&byte, 1, handle), c.to < 100 ? 1 : 0);
        if (c.to < 100) {
            EXPECT_EQ(byte, c.to);
        }
        FileClose(handle);
    }
}

TEST(FileStream, OpensOnlyReadableRegularFiles) {
    // A missing path, a directory, a null name and a device that is not a regular file all give no
    // handle.
    EXPECT_EQ(FileOpen("/nonexistent/tunecrate/module.xm"), nullptr);
    EXPECT_EQ(FileOpen(std::filesystem::temp_directory_path().c_str()), nullptr);
    EXPECT_EQ(FileOpen(nullptr), nullptr);
    EXPECT_EQ(FileOpen("/dev/null"), nullptr);
}

// A FIFO without a writer would hold a plain open for ever.
TEST(FileStream, RefusesAFifoWithoutWaitingForAWriter) {
    const std::string fifo =
        (std::filesystem::temp_directory_path() / ("tunecrate-fifo-" + std::to_string(getpid()))).string();
    // Creates a FIFO readable and writable only by the owner. No process ever opens it for
    // writing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Returns null at once; a blocking open here would hang the test.
    EXPECT_EQ(FileOpen(fifo.c_str()), nullptr);
    std::remove(fifo.c_str());
}

TEST(FileStream, CallbacksServeTheStreamLayer) {
    HundredByteFile file;
    ASSERT_TRUE(StreamCallbacksComplete(FileStreamCallbacks()));
    // The file callbacks through the stream layer: three bytes before the end are 97, 98 and 99.
    SongStream* stream = StreamOpen(FileStreamCallbacks(), file.path.c_str(), 0, 0);
    ASSERT_NE(stream, nullptr);
    StreamSeek(stream, -3, 2);
    uint8_t buffer[3];
    EXPECT_EQ(StreamRead(buffer, 3, stream), 3);
    EXPECT_EQ(buffer[0], 97);
    StreamClose(stream);
    // A failed file open gives no stream.
    EXPECT_EQ(StreamOpen(FileStreamCallbacks(), "/nonexistent/tunecrate/module.xm", 0, 0), nullptr);
}

}  // namespace
