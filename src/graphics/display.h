// A display shows the framebuffer on the host and collects its keys.
//
// Every display (the desktop window, the terminal, the memory display of the
// tests) sits behind these few calls. They are called per presentation tick
// or per key wait, never per pixel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "graphics/framebuffer/framebuffer.h"

namespace graphics {

// Key codes as a PC keyboard gives them, in the order pressed. A function or
// cursor key is the pair 0, scan code. When full, new keys are dropped, as a
// PC's keyboard buffer would.
class KeyQueue {
 public:
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  void push(int code) {
    if (count_ == keys_.size()) return;
    keys_[(head_ + count_) % keys_.size()] = static_cast<std::uint8_t>(code);
    ++count_;
  }
  int pop() {
    const int code = keys_[head_];
    head_ = (head_ + 1) % keys_.size();
    --count_;
    return code;
  }

 private:
  std::array<std::uint8_t, 256> keys_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

// Keys the user typed on a terminal before the prompt asked for them: the
// bytes, and from which one on the terminal has not echoed them.
struct TypedAhead {
  std::string keys;
  std::size_t echoed = 0;
  // The terminal, asked what it shows, may still answer: its mode is left
  // without echo and line editing, and what comes from it goes through
  // graphics::AnswerFilter, begun with answerbegun (an answer the wait cut
  // short, from its Esc on), until the device attributes' answer is in.
  bool answerspending = false;
  std::string answerbegun;
};

class Display {
 public:
  virtual ~Display() = default;
  // False when this kind of display cannot be had here; nothing is left open.
  virtual bool open(const Palette& palette) = 0;
  // Brings the display up to date; a display may take its time (the
  // terminal keeps to the pace of its link).
  virtual void present(const Framebuffer& framebuffer) = 0;
  // Brings the display wholly up to date, and waits until it is.
  virtual void presentwhole(const Framebuffer& framebuffer) { present(framebuffer); }
  // Waits up to timeoutms for input (0: not at all, -1: for ever), then
  // moves every pending key into keys. Returns false once the user has
  // closed the display.
  virtual bool pollkeys(KeyQueue& keys, int timeoutms) = 0;
  virtual void close() = 0;
  // Whether keys can come from this display at all.
  virtual bool haskeyboard() const = 0;
  // Why open() failed, in a few words.
  virtual std::string failure() const { return "it did not open"; }
  // The title the display shows for the program, where it has one.
  virtual void settitle(const std::string&) {}
  // Why the display was lost while running, in a few words; empty while it
  // works, or when the user closed it.
  virtual std::string lost() const { return {}; }
  // Whether the console's text is the host terminal's own text, shown there
  // and not in the picture, which then shows only once the reply is read.
  virtual bool consoleistext() const { return false; }
  // Keys typed on the display's terminal while it was being opened (while
  // it asked the terminal what it shows), given once: they begin the reply.
  virtual TypedAhead typedahead() { return {}; }
};

// How initgraph finds the host's display: the first that opens on palette,
// or null, with why saying why none did.
using DisplayChoice = std::unique_ptr<Display> (*)(const Palette& palette, std::string& why);

}  // namespace graphics
