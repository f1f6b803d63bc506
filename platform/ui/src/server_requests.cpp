// The window server's request handlers: each operation a client sends, answered at once,
// with the names, message boxes and routed sends they keep on record.
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "ce/debug.h"
#include "ce/message.h"
#include "ce/msgbox.h"
#include "ce/text.h"
#include "server_impl.h"

namespace ce::ui::server {
namespace {

using wire::Op;
using wire::Reader;
using wire::Writer;

constexpr int kMaxSurfaceSide = 4096;

std::u16string kept_text(std::u16string s) {
    if (s.size() > limits::kBoxText) s.resize(limits::kBoxText);
    return s;
}

size_t box_cost(const Box& b) {
    return sizeof(Box) + 2 * (b.text.size() + b.caption.size());
}
// A send under way through the server, as the budget counts it (its sender's).
constexpr size_t kRouteCost = sizeof(Route) + 64;

}  // namespace

// Keeps a box on record, making room with the process's oldest answered box when it has its
// fill; with every one of them open, the new one is refused.
void Server::keep_box(int id, Box b) {
    Process& p = process_of(id);
    if (p.boxes >= limits::kBoxesPerProcess) {
        pid_t pid = clients_[id].pid;
        auto old = std::find_if(boxes_.begin(), boxes_.end(), [&](const Box& o) {
            return !box_open(o) && clients_.count(o.client) && clients_[o.client].pid == pid;
        });
        if (old == boxes_.end()) {
            at_limit(id, p.boxes, limits::kBoxesPerProcess, "message boxes");
            return;
        }
        unkeep(old->client, box_cost(*old));
        boxes_.erase(old);
        --p.boxes;
    }
    if (!make_room(id, box_cost(b), "message boxes")) return;
    keep(id, box_cost(b));
    boxes_.push_back(std::move(b));
    ++p.boxes;
}

// A name nobody holds keeps its number until the number is handed to another name, so a
// program that registers it again (or later) still reads what was posted with it.
void Server::release_names(int id) {
    Client& c = clients_.at(id);
    for (uint32_t number : c.names) {
        Atom& a = by_number_[number - limits::kFirstAtom]->second;
        a.holders.erase(id);
        if (a.holders.empty() && !a.queued) {
            a.queued = true;
            free_atoms_.push_back(number);
        }
    }
    processes_[c.pid].names -= c.names.size();
    c.names.clear();
}

// A number for a new name: a fresh one while any is left, else the one given up longest ago.
uint32_t Server::take_atom_number() {
    if (next_atom_ < limits::kFirstAtom + limits::kAtoms) return next_atom_++;
    while (!free_atoms_.empty()) {
        uint32_t number = free_atoms_.front();
        free_atoms_.pop_front();
        auto it = by_number_[number - limits::kFirstAtom];
        it->second.queued = false;
        if (!it->second.holders.empty()) continue;  // registered again since it was given up
        atoms_.erase(it);
        return number;
    }
    return 0;
}

void Server::finish_route(uint64_t route, bool delivered, int64_t result) {
    auto it = routes_.find(route);
    if (it == routes_.end()) return;
    Route r = it->second;
    routes_.erase(it);
    unkeep(r.sender, kRouteCost);
    Writer w(Op::SendResult);
    w.u64(r.seq).u8(delivered ? 1 : 0).i64(result);
    send_to(r.sender, w);
}

void Server::handle(int id, std::span<const uint8_t> body) {
    Reader r(body);
    auto op = static_cast<Op>(r.u16());
    switch (op) {
        case Op::Beep:
        case Op::ListBeeps:
        case Op::OpenAsk:
        case Op::OpenClose:
        case Op::ListOpens:
            return on_records(id, op, r);
        case Op::RegisterMsg:
            return on_register(id, r);
        case Op::CreateWnd:
            return on_create(id, r);
        case Op::DestroyWnd: {
            uint64_t h = r.u64();
            if (r.ok() && owned_by(h, id)) remove_window(h);
            return;
        }
        case Op::WindowState:
            return on_state(id, r);
        case Op::ZOrder: {
            uint64_t h = r.u64(), after = r.u64();
            if (r.ok() && owned_by(h, id)) restack(h, after);
            return;
        }
        case Op::SetForeground: {
            uint64_t seq = r.u64(), h = r.u64();
            Win* w = r.ok() ? find(h) : nullptr;
            while (w && !w->top()) w = find(w->parent);
            if (w) {
                set_foreground(w->hwnd);
                restack(w->hwnd, 0);
            }
            return reply(id, seq, [&](Writer& o) { o.u8(w ? 1 : 0); });
        }
        case Op::GetForeground: {
            uint64_t seq = r.u64();
            return reply(id, seq, [&](Writer& o) { o.u64(foreground_); });
        }
        case Op::SetCapture: {
            uint64_t h = r.u64();
            if (!r.ok()) return;
            if (h == 0) {
                if (owned_by(capture_, id)) capture_ = 0;
                return;
            }
            if (!owned_by(h, id)) return;
            if (capture_ && capture_ != h) {
                Win* old = find(capture_);
                if (old && old->client != id) {
                    Writer m(Op::CaptureLost);
                    m.u64(capture_);
                    send_to(old->client, m);
                }
            }
            capture_ = h;
            return;
        }
        case Op::FindWnd:
            return on_find(id, r);
        case Op::ListWindows: {
            uint64_t seq = r.u64();
            size_t bytes = 4;
            for (auto& [h, w] : wins_) bytes += info_size(w);
            if (!make_room(id, bytes, nullptr)) return;
            return reply(id, seq, [&](Writer& o) {
                o.reserve(bytes);
                // Top-level windows front to back, then the children.
                o.u32(static_cast<uint32_t>(wins_.size()));
                for (uint64_t h : zorder_) put_info(o, *find(h));
                for (auto& [h, w] : wins_)
                    if (!w.top()) put_info(o, w);
            });
        }
        case Op::QueryWindow: {
            uint64_t seq = r.u64(), h = r.u64();
            Win* w = r.ok() ? find(h) : nullptr;
            return reply(id, seq, [&](Writer& o) {
                o.u8(w ? 1 : 0);
                if (w) put_info(o, *w);
            });
        }
        case Op::WindowAt: {
            uint64_t seq = r.u64();
            int32_t x = r.i32(), y = r.i32();
            return reply(id, seq, [&](Writer& o) { o.u64(r.ok() ? top_at(x, y) : 0); });
        }
        case Op::Post:
            return on_post(id, r);
        case Op::Send:
            return on_send(id, r);
        case Op::SendReply:
            return on_send_reply(id, r);
        case Op::LinkFor:
            return on_link_for(id, r);
        case Op::Surface:
            return on_surface(id, r);
        case Op::Damage:
            return on_damage(id, r);
        case Op::InjectTouch:
            return on_touch(id, r);
        case Op::InjectStroke:
            return on_stroke(id, r);
        case Op::InjectKey:
            return on_key(id, r);
        case Op::InjectText:
            return on_text(id, r);
        case Op::BoxOpen: {
            Box b;
            b.hwnd = r.u64();
            b.type = r.u32();
            b.text = kept_text(r.text());
            b.caption = kept_text(r.text());
            b.client = id;
            if (r.ok() && owned_by(b.hwnd, id)) keep_box(id, std::move(b));
            return;
        }
        case Op::BoxClose: {
            uint64_t h = r.u64();
            for (auto& b : boxes_)
                if (b.hwnd == h && b.client == id) b.open = false;
            return;
        }
        case Op::BoxAnswer:
            return on_box_answer(id, r);
        case Op::ListBoxes: {
            uint64_t seq = r.u64();
            size_t bytes = 4;
            for (auto& b : boxes_)
                bytes += 13 + Writer::text_size(b.text) + Writer::text_size(b.caption);
            if (!make_room(id, bytes, nullptr)) return;
            return reply(id, seq, [&](Writer& o) {
                o.reserve(bytes);
                o.u32(static_cast<uint32_t>(boxes_.size()));
                for (auto& b : boxes_)
                    o.u64(b.hwnd).u32(b.type).u8(box_open(b) ? 1 : 0).text(b.text).text(b.caption);
            });
        }
        case Op::VideoFrame:
        case Op::VideoPlace:
        case Op::VideoOverlay:
        case Op::VideoOff:
            return on_video(id, op, r);
        case Op::Shot:
            return on_shot(id, r);
        case Op::ShotWindow:
            return on_shot_window(id, r);
        default:
            log_line("Screen", "Warning: unknown operation %u from process %d; dropped",
                     static_cast<unsigned>(op), clients_[id].pid);
            return;
    }
}

void Server::on_register(int id, Reader& r) {
    uint64_t seq = r.u64();
    std::u16string name = r.text();
    uint32_t number = 0;
    if (r.ok() && !name.empty() && name.size() <= 255) {
        auto key = fold_case(name);
        auto it = atoms_.find(key);
        bool held = it != atoms_.end() && it->second.holders.count(id);
        auto hold = [&](std::map<std::u16string, Atom>::iterator atom) {
            atom->second.holders.insert(id);
            clients_[id].names.push_back(atom->second.number);
            ++process_of(id).names;
        };
        // A process that closed a connection and made another at once: what the closed one
        // held is given up first.
        if (!held && process_of(id).names >= limits::kAtomsPerProcess)
            reap_closed(clients_[id].pid, true);
        const size_t names = process_of(id).names;
        if (it != atoms_.end()) {
            // Always its number; held while the process is within its share.
            number = it->second.number;
            if (!held && names < limits::kAtomsPerProcess) hold(it);
        } else if (!at_limit(id, names, limits::kAtomsPerProcess, "registered names")) {
            if (uint32_t fresh = take_atom_number()) {
                it = atoms_.emplace(key, Atom{fresh, {}, false}).first;
                by_number_[fresh - limits::kFirstAtom] = it;
                hold(it);
                number = fresh;
            }
        }
    }
    reply(id, seq, [&](Writer& o) { o.u32(number); });
}

void Server::on_create(int id, Reader& r) {
    uint64_t seq = r.u64();
    Win w;
    w.parent = r.u64();
    w.style = r.u32();
    w.exstyle = r.u32();
    w.rect = r.rect();
    w.tid = r.u32();
    w.cls = r.text();
    w.title = r.text();
    w.owner = r.remaining() >= 8 ? r.u64() : 0;  // (a client may leave the owner out)
    // The owner is a top-level window: a child given as the owner stands for its own.
    for (Win* o = find(w.owner); o && !o->top(); o = find(o->parent)) w.owner = o->parent;
    if (!w.top() || !find(w.owner)) w.owner = 0;
    w.client = id;
    uint64_t h = 0;
    if (r.ok() && (w.parent == 0 || owned_by(w.parent, id)) &&
        !at_limit(id, process_of(id).windows, limits::kWindowsPerProcess, "windows") &&
        make_room(id, cost(w), "windows")) {
        h = next_handle_;
        next_handle_ += 2;
        w.hwnd = h;
        bool top = w.top();
        if (!top) find(w.parent)->kids.insert(h);
        if (w.owner) find(w.owner)->owns.insert(h);
        keep(id, cost(w));
        wins_.emplace(h, std::move(w));
        clients_[id].windows.insert(h);
        ++process_of(id).windows;
        if (top) restack(h, 0);
    }
    reply(id, seq, [&](Writer& o) { o.u64(h); });
}

void Server::on_state(int id, Reader& r) {
    uint64_t h = r.u64();
    uint32_t style = r.u32(), exstyle = r.u32();
    RECT rect = r.rect();
    std::u16string title = r.text();
    Win* w = r.ok() && owned_by(h, id) ? find(h) : nullptr;
    if (!w) return;
    bool was_visible = w->visible();
    bool topmost_changed = (w->exstyle ^ exstyle) & WS_EX_TOPMOST;
    if (was_visible) changed_window(*w);
    w->style = style;
    w->exstyle = exstyle;
    w->rect = rect;
    // A longer title is more to keep; refused, the window keeps the one it had.
    const size_t before = cost(*w), after = before - 2 * w->title.size() + 2 * title.size();
    if (after <= before || make_room(id, after - before, "window titles")) {
        w->title = std::move(title);
        if (after > before)
            keep(id, after - before);
        else
            unkeep(id, before - after);
    }
    if (topmost_changed) restack(h, w->topmost() ? 0 : reinterpret_cast<uintptr_t>(HWND_NOTOPMOST));
    if (w->top() && was_visible && !w->visible() && foreground_ == h) {
        foreground_ = 0;
        for (uint64_t o : zorder_)
            if (find(o)->visible()) {
                set_foreground(o);
                break;
            }
    }
    if (w->visible()) changed_window(*w);
}

void Server::on_find(int id, Reader& r) {
    uint64_t seq = r.u64();
    bool has_class = r.u8();
    std::u16string cls = r.text();
    bool has_title = r.u8();
    std::u16string title = r.text();
    uint64_t found = 0;
    if (r.ok()) {
        auto named = [](bool has, const std::u16string& s) {
            return has ? std::optional<std::u16string_view>(s) : std::nullopt;
        };
        if (Win* w = find_top_level(named(has_title, title), named(has_class, cls)))
            found = w->hwnd;
    }
    reply(id, seq, [&](Writer& o) { o.u64(found); });
}

void Server::on_post(int id, Reader& r) {
    uint64_t seq = r.u64(), h = r.u64();
    uint32_t msg = r.u32();
    uint64_t wp = r.u64();
    int64_t lp = r.i64();
    bool ok = false;
    auto deliver = [&](const Win& w) {
        Writer m(Op::DeliverPost);
        m.u64(w.hwnd).u32(msg).u64(wp).i64(lp);
        send_to(w.client, m);
    };
    if (r.ok() && h == reinterpret_cast<uintptr_t>(HWND_BROADCAST)) {
        for (uint64_t t : std::vector<uint64_t>(zorder_.begin(), zorder_.end()))
            if (const Win* w = find(t)) deliver(*w);
        ok = true;
    } else if (Win* w = r.ok() ? find(h) : nullptr) {
        deliver(*w);
        ok = true;
    }
    reply(id, seq, [&](Writer& o) { o.u8(ok ? 1 : 0); });
}

void Server::on_send(int id, Reader& r) {
    uint64_t seq = r.u64(), h = r.u64();
    uint32_t msg = r.u32();
    uint64_t wp = r.u64();
    int64_t lp = r.i64();
    uint8_t has_payload = r.u8();
    uint64_t data = r.u64();
    std::vector<uint8_t> payload = r.bytes();
    Win* w = r.ok() ? find(h) : nullptr;
    if (!w || !make_room(id, kRouteCost, "sends")) {
        Writer m(Op::SendResult);
        m.u64(seq).u8(0).i64(0);
        return send_to(id, m);
    }
    keep(id, kRouteCost);
    uint64_t route = next_route_++;
    routes_[route] = Route{id, seq, w->client};
    Writer m(Op::DeliverSend);
    m.u64(route).u64(h).u32(msg).u64(wp).i64(lp).u8(has_payload).u64(data).bytes(payload);
    send_to(w->client, m);
}

void Server::on_send_reply(int id, Reader& r) {
    uint64_t route = r.u64();
    bool delivered = r.u8();
    int64_t result = r.i64();
    auto it = routes_.find(route);
    if (!r.ok() || it == routes_.end() || it->second.receiver != id) return;
    finish_route(route, delivered, result);
}

void Server::on_link_for(int id, Reader& r) {
    uint64_t seq = r.u64(), h = r.u64();
    Win* w = r.ok() ? find(h) : nullptr;
    uint64_t link = 0;
    int ends[2] = {-1, -1};
    if (w && w->client != id) {
        std::pair<int, int> pair = std::minmax(id, w->client);
        auto it = links_.find(pair);
        if (it != links_.end()) {
            link = it->second;
        } else if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
            link = next_link_++;
            links_[pair] = link;
            Writer o(Op::LinkOpen);
            o.u64(0).u64(link).u8(1);
            send_to(w->client, o, ends[1]);
        }
    }
    Writer m(Op::LinkOpen);
    m.u64(seq).u64(link).u8(ends[0] >= 0 ? 1 : 0);
    send_to(id, m, ends[0]);
}

void Server::on_surface(int id, Reader& r) {
    uint64_t h = r.u64();
    int32_t width = r.i32(), height = r.i32();
    Client& c = clients_[id];
    if (c.fds.empty()) {
        log_line("Screen", "ERROR: surface of %#llx came without its memory; dropped",
                 static_cast<unsigned long long>(h));
        return;
    }
    int fd = c.fds.front();
    c.fds.erase(c.fds.begin());
    Win* w = r.ok() && owned_by(h, id) ? find(h) : nullptr;
    struct stat st {};
    bool sane = w && w->top() && width > 0 && height > 0 && width <= kMaxSurfaceSide &&
                height <= kMaxSurfaceSide && ::fstat(fd, &st) == 0 &&
                static_cast<uint64_t>(st.st_size) >= uint64_t(width) * uint64_t(height) * 4;
    if (sane) {
        auto s = std::make_unique<MappedSurface>();
        s->bytes = size_t(width) * size_t(height) * 4;
        void* p = ::mmap(nullptr, s->bytes, PROT_READ, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            s->pixels = static_cast<const uint32_t*>(p);
            s->width = width;
            s->height = height;
            w->surface = std::move(s);
            if (w->visible()) changed_window(*w);
        }
    } else if (w) {
        log_line("Screen", "ERROR: surface %dx%d of %#llx refused", width, height,
                 static_cast<unsigned long long>(h));
    }
    ::close(fd);
}

void Server::on_box_answer(int id, Reader& r) {
    uint64_t seq = r.u64();
    int32_t button = r.i32();
    bool ok = false;
    // The newest open box is the one on top; it takes only an answer it offers.
    for (auto it = boxes_.rbegin(); r.ok() && it != boxes_.rend(); ++it) {
        if (!box_open(*it)) continue;
        uint32_t kind = it->type & MB_TYPEMASK;
        bool offered = kind == MB_OKCANCEL ? (button == IDOK || button == IDCANCEL)
                       : kind == MB_YESNO  ? (button == IDYES || button == IDNO)
                                           : button == IDOK;
        if (!offered) break;
        it->open = false;
        Writer m(Op::BoxAnswered);
        m.u64(it->hwnd).i32(button);
        send_to(it->client, m);
        ok = true;
        break;
    }
    reply(id, seq, [&](Writer& o) { o.u8(ok ? 1 : 0); });
}

void Server::on_records(int id, Op op, Reader& r) {
    uint32_t pid = static_cast<uint32_t>(clients_[id].pid);
    auto keep_bounded = [](auto& list) {
        if (list.size() > kMaxRecords) list.erase(list.begin(), list.end() - kMaxRecords);
    };
    switch (op) {
        case Op::Beep: {
            uint32_t type = r.u32();
            if (!r.ok()) return;
            beeps_.push_back(BeepRecord{pid, type});
            return keep_bounded(beeps_);
        }
        case Op::ListBeeps: {
            uint64_t seq = r.u64();
            if (!r.ok()) return;
            return reply(id, seq, [&](Writer& o) {
                o.u32(static_cast<uint32_t>(beeps_.size()));
                for (auto& b : beeps_) o.u32(b.pid).u32(b.type);
            });
        }
        case Op::OpenAsk: {
            OpenRecord rec;
            rec.hwnd = r.u64();
            rec.title = r.text();
            rec.filter = r.text();
            rec.folder = r.text();
            rec.def_ext = r.text();
            rec.client = id;
            rec.pid = pid;
            if (!r.ok() || !owned_by(rec.hwnd, id)) return;
            opens_.push_back(std::move(rec));
            return keep_bounded(opens_);
        }
        case Op::OpenClose: {
            uint64_t h = r.u64();
            bool chosen = r.u8();
            std::u16string path = r.text();
            if (!r.ok()) return;
            for (auto& o : opens_)
                if (o.hwnd == h && o.client == id && o.open && wins_.count(h)) {
                    o.open = false;
                    o.chosen = chosen;
                    o.path = std::move(path);
                    break;
                }
            return;
        }
        case Op::ListOpens: {
            uint64_t seq = r.u64();
            if (!r.ok()) return;
            return reply(id, seq, [&](Writer& o) {
                o.u32(static_cast<uint32_t>(opens_.size()));
                for (auto& x : opens_)
                    o.u64(x.hwnd)
                        .u32(x.pid)
                        .u8(x.open && wins_.count(x.hwnd))
                        .u8(x.chosen)
                        .text(x.title)
                        .text(x.filter)
                        .text(x.folder)
                        .text(x.def_ext)
                        .text(x.path);
            });
        }
        default:
            return;
    }
}

}  // namespace ce::ui::server
