// What comes back from a terminal that was asked what it shows: its answers
// and the keys typed meanwhile, mixed, told apart a byte at a time, so that
// an answer split over reads, or one that comes late, is told as well as one
// that came whole.
//
// An answer is a sequence in a form no key takes: a control sequence with a
// private marker (CSI ? ... c, the device attributes, among them), one that
// ends in c (attributes), t (the window's reports) or R (a cursor
// position), and every control string (APC, DCS, OSC, PM, SOS: kitty's
// APC G ... ST among them). Every other control sequence is a key (CSI A,
// CSI 15~, ...), and so is Esc with a key after it (Alt with that key) and
// every byte outside a sequence. Only 7-bit sequences count (ESC [, ESC _,
// ESC P, ESC ], ESC ^, ESC X): a terminal in UTF-8 sends no other, and a
// byte such as 0x9B is part of a typed character there.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace graphics {

// No answer is longer. A sequence that goes on past it is no answer that
// can be read, nor a key: its bytes are dropped as they come, up to its end.
inline constexpr std::size_t answerbound = 4096;
// An answer's bytes come together: a sequence begun that gets no byte for
// this long has been cut short (AnswerFilter::pause).
inline constexpr int answerpausems = 200;

class AnswerFilter {
 public:
  struct Answer {
    // '[' for a control sequence; for a string, its kind: '_', 'P', ']',
    // '^' or 'X'.
    char introducer = 0;
    // A control sequence's parameter and intermediate bytes; a string's
    // bytes before its terminator. Empty where toolong.
    std::string_view body;
    // A control sequence's first parameter byte (its private marker, where
    // it has one) and its final byte; 0 for none.
    char first = 0;
    char final = 0;
    // Longer than answerbound: its bytes were dropped, body is empty.
    bool toolong = false;
  };
  using Answers = std::function<void(const Answer&)>;

  // Takes the next bytes: the keys among them go on keys, and each answer
  // that ends among them is handed to answers (where given), then dropped.
  // A sequence that has not ended yet is held for the next bytes.
  void take(std::string_view bytes, std::string& keys, const Answers& answers = nullptr);
  // Whether a sequence has begun and not ended.
  bool holding() const { return phase_ != Phase::ground; }
  // How many bytes the sequence under way has taken, from its Esc on.
  std::size_t begun() const { return length_; }
  // The bytes stopped coming in the middle of a sequence: an Esc alone is
  // the Esc key; anything longer, an answer cut short, is dropped.
  void pause(std::string& keys);
  // No more answers can come: what is held goes on keys as it came (the
  // start of a key, split from its rest), and nothing is held from then on.
  void release(std::string& keys);
  void reset() { clear(); }

 private:
  enum class Phase { ground, escape, sequence, string, stringescape };
  void step(char c, std::string& keys, const Answers& answers);
  void hold(char c);
  void clear();
  void endsequence(char final, std::string& keys, const Answers& answers);
  void endstring(std::size_t bodyend, const Answers& answers);

  Phase phase_ = Phase::ground;
  char introducer_ = 0;
  char first_ = 0;
  // The sequence's bytes from its Esc on, while within answerbound.
  std::string held_;
  std::size_t length_ = 0;
};

}  // namespace graphics
