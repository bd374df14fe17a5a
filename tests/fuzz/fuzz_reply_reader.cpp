// The reply reader on a control connection whose server sends the bytes in small chunks: replies
// are read until the connection ends; each one is formatted back, parsed again and copied.
#include <cstdlib>

#include "client/IdReplyFTP.h"
#include "platform/net/IdTCPConnection.h"
#include "tests/fuzz/FuzzInput.h"

using namespace vekftp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    fuzz::TMemoryIOHandler handler(std::string(fuzz::AsText(data + 1, size - 1)), data[0]);
    handler.ReadTimeout = 1000;
    TIdTCPConnection connection(&TIdReplyFTP::CreateWithTextTable);
    connection.SetIOHandler(&handler);
    fuzz::Refusable([&] {
        for (;;) {
            const int code = connection.ReadReply();
            TIdReplyFTP again;
            again.SetReplyLines(connection.LastReply().GetReplyLines());
            // A reply written back as protocol lines reads as the same code.
            if (again.CodeValue() != code)
                std::abort();
            TIdReplyFTP copy;
            connection.LastReply().CopyTo(copy);
        }
    });
    connection.SetIOHandler(nullptr);
    return 0;
}
