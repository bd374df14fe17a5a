// The PASV and EPSV readers on the server's answer; the first byte chooses the command (and how
// the answer is chunked), the rest is what the server sends.
#include <cstdlib>

#include "client/IdFTP.h"
#include "tests/fuzz/FuzzInput.h"

using namespace vekftp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    fuzz::TMemoryIOHandler handler(std::string(fuzz::AsText(data + 1, size - 1)), data[0]);
    TIdFTP ftp;
    ftp.SetHost("192.0.2.1");
    ftp.SetIOHandler(&handler);
    fuzz::Refusable([&] {
        std::string address;
        int port = 0;
        if (data[0] & 1)
            ftp.RequestExtendedPassive(address, port);
        else
            ftp.SendPasv(address, port);
        // An answer read without complaint names a port one can connect to.
        if (port < 1 || port > 65535)
            std::abort();
    });
    ftp.SetIOHandler(nullptr);
    return 0;
}
