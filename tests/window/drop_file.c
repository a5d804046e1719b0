/* drop_file WINDOW-ID PATH: drops a file on an X window the way a file manager does, through the
 * XDND protocol: enter, position, (the window answers with its status) drop, then hand over the
 * selection as a text/uri-list when the window asks, and wait for the window to say it finished.
 * Exit 0 when the window took the drop. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

/* Connection, windows and atoms are shared by the whole program. main fills them once at the
   start, and send_message and next_event rely on that having happened. */
static Display* display;
static Window source, target;
static Atom xdnd_enter, xdnd_position, xdnd_status, xdnd_drop, xdnd_finished, xdnd_selection, xdnd_copy,
    uri_list;

/* Every XDND message has the same shape: the first of five data words names the source window, so
   the target knows whom to answer, and l1 to l4 carry what differs by type. With an empty event
   mask the X server delivers it to the client that created the target window. */
static void send_message(Atom type, long l1, long l2, long l3, long l4) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)source;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

/* The next event, or 0 after the given seconds. */
static int next_event(XEvent* event, double seconds) {
    /* Xlib may already hold events it read from the socket, and select cannot see those, so each
       turn asks XPending first and sleeps only when the queue is empty. */
    const int fd = ConnectionNumber(display);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (XPending(display)) {
            XNextEvent(display, event);
            return 1;
        }
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        /* The time left is worked out afresh each turn, so early wake-ups don't stretch the limit.
           With 5 seconds allowed and 1.25 gone, 3.75 remain and select gets 3 s and 750000 us. */
        const double left = seconds - (double)(now.tv_sec - start.tv_sec) - 1e-9 * (double)(now.tv_nsec - start.tv_nsec);
        if (left <= 0) return 0;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        struct timeval wait = {(long)left, (long)((left - (long)left) * 1e6)};
        select(fd + 1, &fds, NULL, NULL, &wait);
    }
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: drop_file WINDOW-ID PATH\n");
        return 2;
    }
    display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "drop_file: no X display\n");
        return 1;
    }
    target = (Window)strtoul(argv[1], NULL, 0);
    /* Never mapped: it exists to own the selection and to receive the target's replies. */
    source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    xdnd_enter = XInternAtom(display, "XdndEnter", False);
    xdnd_position = XInternAtom(display, "XdndPosition", False);
    xdnd_status = XInternAtom(display, "XdndStatus", False);
    xdnd_drop = XInternAtom(display, "XdndDrop", False);
    xdnd_finished = XInternAtom(display, "XdndFinished", False);
    xdnd_selection = XInternAtom(display, "XdndSelection", False);
    xdnd_copy = XInternAtom(display, "XdndActionCopy", False);
    uri_list = XInternAtom(display, "text/uri-list", False);
    /* Ownership comes before the first message, because the target may ask for the data as soon as
       it hears of the drag. */
    XSetSelectionOwner(display, xdnd_selection, source, CurrentTime);

    /* The drop point: the middle of the window, in root coordinates. */
    XWindowAttributes attributes;
    XGetWindowAttributes(display, target, &attributes);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, target, DefaultRootWindow(display), attributes.width / 2, attributes.height / 2,
                          &x, &y, &child);

    /* file://PATH with every byte outside the unreserved set and '/' percent-encoded. */
    char uri[3 * 4096 + 16] = "file://";
    size_t at = strlen(uri);
    /* Six spare bytes cover the worst case: three for an escape such as %20 for a space, then
       three for the line end and terminator added after the loop. */
    for (const unsigned char* p = (const unsigned char*)argv[2]; *p && at + 6 < sizeof uri; ++p) {
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || strchr("-._~/", *p))
            uri[at++] = (char)*p;
        else
            at += (size_t)snprintf(uri + at, sizeof uri - at, "%%%02X", *p);
    }
    /* Three bytes, so the terminator is copied too; strlen depends on it when the selection is
       handed over. */
    memcpy(uri + at, "\r\n", 3);

    /* The top byte of the first word holds the protocol version, 5. Its lowest bit stays clear,
       meaning that the offered types all fit in the three words that follow. */
    send_message(xdnd_enter, 5L << 24, (long)uri_list, None, None);
    /* Root x goes in the upper 16 bits and y in the lower: (300, 200) is sent as 300 * 65536 +
       200. */
    send_message(xdnd_position, 0, (long)x << 16 | y, CurrentTime, (long)xdnd_copy);
    int dropped = 0, finished = 0;
    XEvent event;
    /* The five seconds start again with each event received, whatever its type. */
    while (!finished && next_event(&event, 5.0)) {
        /* A target may send several status messages; the dropped flag keeps a later one from
           causing a second drop. */
        if (event.type == ClientMessage && event.xclient.message_type == xdnd_status && !dropped) {
            if (!(event.xclient.data.l[1] & 1)) {
                fprintf(stderr, "drop_file: the window does not accept the drop\n");
                return 1;
            }
            send_message(xdnd_drop, 0, CurrentTime, None, None);
            dropped = 1;
        } else if (event.type == SelectionRequest) {
            XSelectionRequestEvent* request = &event.xselectionrequest;
            XEvent reply;
            memset(&reply, 0, sizeof reply);
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request->requestor;
            reply.xselection.selection = request->selection;
            reply.xselection.target = request->target;
            reply.xselection.time = request->time;
            /* None tells the requestor that the conversion was refused. It stays that way for any
               target type other than the URI list. */
            reply.xselection.property = None;
            if (request->target == uri_list) {
                XChangeProperty(display, request->requestor, request->property, uri_list, 8, PropModeReplace,
                                (const unsigned char*)uri, (int)strlen(uri));
                reply.xselection.property = request->property;
            }
            /* Sent after the property is written, since the requestor reads the property once
               notified. */
            XSendEvent(display, request->requestor, False, NoEventMask, &reply);
            XFlush(display);
        } else if (event.type == ClientMessage && event.xclient.message_type == xdnd_finished) {
            finished = 1;
        }
    }
    XCloseDisplay(display);
    if (!finished) fprintf(stderr, "drop_file: the window did not finish the drop\n");
    return finished ? 0 : 1;
}
