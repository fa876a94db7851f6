#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// Replies, errors and events of xcb are malloc'ed; these free them on every path.
template <typename T> using XcbOwned = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> XcbOwned<T> xcbOwned(T* p) { return XcbOwned<T>(p, &std::free); }

// The error slot of a reply call, owned like the reply itself:
//   XcbError error;
//   auto tree = xcbOwned(xcb_query_tree_reply(c, cookie, error.slot()));
class XcbError {
public:
    XcbError() = default;
    ~XcbError() { std::free(m_raw); }
    XcbError(const XcbError&) = delete;
    XcbError& operator=(const XcbError&) = delete;

    // Frees what an earlier call stored and offers the slot again.
    xcb_generic_error_t** slot()
    {
        std::free(m_raw);
        m_raw = nullptr;
        return &m_raw;
    }
    const xcb_generic_error_t* get() const { return m_raw; }

private:
    xcb_generic_error_t* m_raw = nullptr;
};
