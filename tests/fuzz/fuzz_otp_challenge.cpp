// The one-time-password reader on the text of a server's reply to USER.
#include <algorithm>
#include <cstdlib>

#include "client/IdFTP.h"
#include "platform/otp/IdOTPCalculator.h"
#include "tests/fuzz/FuzzInput.h"

using namespace vekftp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = fuzz::AsText(data, size);
    SplitOTPChallenge(text);
    TIdFTP::IsOTPChallenge(text);
    fuzz::Refusable([&] {
        // An answer, when there is one, is the six-word form.
        const std::string answer = TIdFTP::ComputeOTPResponse(text, "pass phrase");
        if (!answer.empty() && std::count(answer.begin(), answer.end(), ' ') != 5)
            std::abort();
    });
    return 0;
}
