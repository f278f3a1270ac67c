// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the real program under an X server the way a user's desktop would:
//   exitdriver TITLE click X Y [click X Y | type TEXT | close | wait-ms N | fixed-frame]...
//   exitdriver listen SECONDS   (a loopback port that accepts connections and never answers)
//   exitdriver listen SECONDS RANK_CHARS   (... that answers each with a rank reply whose RANK value
//                                           is RANK_CHARS characters long)
// Window-relative clicks and key presses go through the XTEST extension; "close" sends the window
// manager's close request (WM_DELETE_WINDOW), which is what the close button, the system menu and
// Alt+F4 all send. "fixed-frame" fails unless the window's Motif hints offer the window manager no
// resizing and no maximising, as a window of fixed size should.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

struct DisplayCloser
{
    void operator()(Display* d) const { XCloseDisplay(d); }
};

std::string windowName(Display* d, Window w)
{
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return name;
}

Window findWindow(Display* d, Window root, const std::string& title)
{
    Window parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &n))
        return 0;
    std::vector<Window> list(children, children + n);
    if (children)
        XFree(children);
    for (Window w : list) {
        if (windowName(d, w) == title)
            return w;
        if (Window found = findWindow(d, w, title))
            return found;
    }
    return 0;
}

void click(Display* d, Window w, int x, int y)
{
    int rx, ry;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(d, -1, rx, ry, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
}

void typeText(Display* d, const std::string& text)
{
    for (char c : text) {
        const std::string name = c == '\n' ? "Return" : c == '.' ? "period" : std::string(1, c);
        const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(name.c_str()));
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        XFlush(d);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void closeRequest(Display* d, Window w)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

bool frameFixed(Display* d, Window w)
{
    const Atom name = XInternAtom(d, "_MOTIF_WM_HINTS", True);
    Atom type;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (name == None ||
        XGetWindowProperty(d, w, name, 0, 5, False, name, &type, &format, &count, &after, &data) != Success ||
        !data || format != 32 || count < 3) {
        if (data)
            XFree(data);
        std::fprintf(stderr, "exitdriver: the window has no Motif hints\n");
        return false;
    }
    // Xlib hands 32-bit items over as longs.
    const auto* hints = reinterpret_cast<const long*>(data);
    const long flags = hints[0], functions = hints[1], decorations = hints[2];
    XFree(data);
    // Without a hint everything is offered; with the "all" bit set, the bits listed are left out.
    const auto offered = [](bool hinted, long bits, long bit) {
        return !hinted || ((bits & 1) ? !(bits & bit) : (bits & bit) != 0);
    };
    const bool resize = offered(flags & 1, functions, 1 << 1) || offered(flags & 2, decorations, 1 << 2);
    const bool maximize = offered(flags & 1, functions, 1 << 4) || offered(flags & 2, decorations, 1 << 6);
    if (resize || maximize)
        std::fprintf(stderr, "exitdriver: the frame offers%s%s (hints %lx %lx %lx)\n",
                     resize ? " resizing" : "", maximize ? " maximising" : "", flags, functions, decorations);
    return !resize && !maximize;
}

// What a hostile rank service can send within the caps of an HTTP client: a well-formed reply
// with one huge value.
std::string hugeReply(std::size_t rankChars)
{
    const std::string body = "<?xml version=\"1.0\"?><DATA><SD><POPULARITY TEXT=\"12\" SOURCE=\"panel\"/>"
                             "<COUNTRY CODE=\"US\" NAME=\"United States\" RANK=\"" +
                             std::string(rankChars, '7') + "\"/></SD></DATA>";
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

int listenSilently(int seconds, std::size_t rankChars)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 1;
    std::printf("127.0.0.1:%d\n", ntohs(addr.sin_port));
    std::fflush(stdout);
    // Each connection is accepted, reported, and then left unanswered until the time is up.
    std::thread([fd, rankChars] {
        const std::string reply = rankChars > 0 ? hugeReply(rankChars) : std::string();
        std::vector<int> held;
        for (;;) {
            const int c = accept(fd, nullptr, nullptr);
            if (c < 0)
                return;
            held.push_back(c);
            std::printf("connection\n");
            std::fflush(stdout);
            // The request is not read: the reply is the same whatever it asks.
            if (!reply.empty()) {
                std::thread([c, reply] {
                    for (std::size_t sent = 0; sent < reply.size();) {
                        const auto n = send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                        if (n <= 0)
                            return;
                        sent += std::size_t(n);
                    }
                    shutdown(c, SHUT_WR);
                }).detach();
            }
        }
    }).detach();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::_Exit(0);
}

} // namespace

int main(int argc, char* argv[])
{
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "listen") == 0)
        return listenSilently(std::atoi(argv[2]), argc == 4 ? std::size_t(std::atol(argv[3])) : 0);
    if (argc < 3) {
        std::fprintf(stderr, "usage: exitdriver TITLE ACTION...\n");
        return 2;
    }
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        std::fprintf(stderr, "exitdriver: no X display\n");
        return 2;
    }
    Display* d = display.get();
    const std::string title = argv[1];
    Window w = 0;
    for (int i = 0; i < 200 && !w; ++i) {
        w = findWindow(d, DefaultRootWindow(d), title);
        if (!w)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!w) {
        std::fprintf(stderr, "exitdriver: no window titled %s\n", title.c_str());
        return 1;
    }
    // Let the window finish mapping before input arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    for (int i = 2; i < argc; ++i) {
        const std::string action = argv[i];
        if (action == "click" && i + 2 < argc) {
            click(d, w, std::atoi(argv[i + 1]), std::atoi(argv[i + 2]));
            i += 2;
        } else if (action == "type" && i + 1 < argc) {
            typeText(d, argv[++i]);
        } else if (action == "close") {
            closeRequest(d, w);
        } else if (action == "fixed-frame") {
            if (!frameFixed(d, w))
                return 1;
        } else if (action == "wait-ms" && i + 1 < argc) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[++i])));
        } else {
            std::fprintf(stderr, "exitdriver: bad action %s\n", action.c_str());
            return 2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}
