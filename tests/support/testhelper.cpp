// A console program for the tests: prints in the ways the collector must capture, and stands in
// for reg.exe when it is called by that name.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <share.h>
#endif

namespace
{
// Bytes go out as they are, without a text-mode translation of line ends.
void useBinaryOutput()
{
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
}

std::string baseName(const char *p_Path)
{
    std::string name(p_Path);
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// reg.exe export <key> <file> /y [/reg:32]: writes an export, or nothing with FAKE_REG=silent. The
// arguments are recorded, one a line, in FAKE_REG_ARGS when that is set.
int fakeReg(int p_Count, char **p_Arguments)
{
    if (const char *record = std::getenv("FAKE_REG_ARGS")) {
        if (FILE *file = std::fopen(record, "wb")) {
            for (int i = 1; i < p_Count; ++i)
                std::fprintf(file, "%s\n", p_Arguments[i]);
            std::fclose(file);
        }
    }
    std::printf("The operation completed successfully.\r\n");
    const char *mode = std::getenv("FAKE_REG");
    const bool view32 = p_Count == 6 && std::strcmp(p_Arguments[5], "/reg:32") == 0;
    if ((mode && std::strcmp(mode, "silent") == 0) || (p_Count != 5 && !view32))
        return 1;
    FILE *file = std::fopen(p_Arguments[3], "wb");
    if (!file)
        return 1;
    std::fprintf(file, "Windows Registry Editor Version 5.00\r\n\r\n[%s]\r\n\"InstallDir\"=\"C:\\\\Ombrion\"\r\n",
                 p_Arguments[2]);
    std::fclose(file);
    return 0;
}

// rename <from> <to> and delete <path>, once and without waiting, as another program (the
// product's service rotating its logs) does: the system's error code goes to standard output.
int renameOrDelete(const std::string &p_Mode, int p_Count, char **p_Arguments)
{
#ifdef _WIN32
    const auto wide = [](const char *p_Text) {
        std::wstring text(std::strlen(p_Text) + 1, L'\0');
        text.resize(std::size_t(MultiByteToWideChar(CP_ACP, 0, p_Text, -1, &text[0], int(text.size()))));
        return text;
    };
    const bool done = p_Mode == "rename"
                          ? p_Count == 4 && MoveFileExW(wide(p_Arguments[2]).c_str(), wide(p_Arguments[3]).c_str(),
                                                        MOVEFILE_REPLACE_EXISTING)
                          : p_Count == 3 && DeleteFileW(wide(p_Arguments[2]).c_str());
    if (!done)
        std::printf("%s failed with error %lu\n", p_Mode.c_str(), GetLastError());
#else
    const bool done = p_Mode == "rename" ? p_Count == 4 && std::rename(p_Arguments[2], p_Arguments[3]) == 0
                                         : p_Count == 3 && std::remove(p_Arguments[2]) == 0;
    if (!done)
        std::printf("%s failed: %s\n", p_Mode.c_str(), std::strerror(errno));
#endif
    return done ? 0 : 1;
}
} // namespace

int main(int argc, char **argv)
{
    useBinaryOutput();
    const std::string name = baseName(argv[0]);
    if (name == "reg.exe" || name == "reg.exe.exe")
        return fakeReg(argc, argv);
    if (argc < 2)
        return 0;

    const std::string mode = argv[1];
    if (mode == "stderr" && argc == 3) { // text on the error channel only
        std::fputs(argv[2], stderr);
        return 0;
    }
    if (mode == "exit" && argc == 4) { // output, then a failing exit code
        std::fputs(argv[3], stdout);
        return std::atoi(argv[2]);
    }
    if (mode == "interleave") { // both channels, in turn
        for (int i = 0; i < 3; ++i) {
            std::fprintf(stdout, "out%d\n", i);
            std::fflush(stdout);
            std::fprintf(stderr, "err%d\n", i);
            std::fflush(stderr);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return 0;
    }
    if (mode == "binary") { // every byte value, then CRLF and LF line ends
        for (int byte = 0; byte < 256; ++byte)
            std::fputc(byte, stdout);
        std::fputs("a\r\nb\nc\r\r\n", stdout);
        return 0;
    }
    if (mode == "args") { // each argument on a line of its own
        for (int i = 2; i < argc; ++i)
            std::printf("[%s]\n", argv[i]);
        return 0;
    }
    if (mode == "rename" || mode == "delete")
        return renameOrDelete(mode, argc, argv);
    if (mode == "hold" && argc == 4) { // a file opened with no sharing, as an editor or a scanner may
#ifdef _WIN32
        const int fd = _sopen(argv[2], _O_RDONLY | _O_BINARY, _SH_DENYRW);
        if (fd < 0)
            return 3;
        std::puts("held");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[3])));
        _close(fd);
        return 0;
#else
        return 2;
#endif
    }
    if (mode == "pause" && argc == 5) { // a first part, silence, then more
        std::fputs(argv[3], stdout);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
        std::fputs(argv[4], stdout);
        std::fflush(stdout);
        return 0;
    }
    return 2;
}
