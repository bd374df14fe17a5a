// A small client session: log in, show what the server says about itself, list a folder.
//   ftpdemo HOST PORT USER PASSWORD [FOLDER]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/IdFTP.h"

using namespace vekftp;

int main(int argc, char** argv) {
    // argc includes the program name, so 5 means the four required arguments. Wrong usage exits
    // with 2, a failed session with 1.
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s HOST PORT USER PASSWORD [FOLDER]\n", argv[0]);
        return 2;
    }
    TIdFTP ftp;
    ftp.SetHost(argv[1]);
    // atoi gives 0 for text that is not a number, so a mistyped port is not reported here.
    ftp.SetPort(std::atoi(argv[2]));
    ftp.SetUsername(argv[3]);
    ftp.SetPassword(argv[4]);
    // In passive mode the client opens the data connection too, which usually works from behind
    // NAT or a firewall.
    ftp.SetPassive(true);
    ftp.SetConnectTimeout(10000);
    ftp.SetReadTimeout(10000);
    try {
        ftp.Connect();
        // The reply text may have no lines, and its first line is read only after that check.
        std::printf("greeting: %s\n", ftp.ServerGreeting().Text().Empty() ? "" : ftp.ServerGreeting().Text()[0].c_str());
        std::printf("login:    %s %s\n", ftp.LoginReply().Code().c_str(),
                    ftp.LoginReply().Text().Empty() ? "" : ftp.LoginReply().Text()[0].c_str());
        std::printf("system:   %s\n", ftp.SystemDescription().c_str());
        std::printf("features:");
        for (const auto& feature : ftp.ServerFeatures()) std::printf(" %s;", feature.Text.c_str());
        std::printf("\n");
        // The change comes before the query, so the folder printed is the one listed below.
        if (argc > 5) ftp.ChangeRemoteDir(argv[5]);
        std::string folder;
        ftp.QueryCurrentDir(folder);
        std::printf("folder:   %s\n", folder.c_str());
        TStringList lines;
        ftp.ListDirectory(&lines);
        std::printf("listing (%zu lines):\n", lines.Count());
        for (const auto& line : lines) std::printf("  %s\n", line.Text.c_str());
        ftp.Disconnect();
    } catch (const Exception& e) {
        std::fprintf(stderr, "ftpdemo: %s\n", e.what());
        return 1;
    }
    return 0;
}
