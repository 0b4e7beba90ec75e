#include "graphics/tty/answerfilter.h"

namespace graphics {
namespace {

constexpr char esc = 0x1b;
constexpr char bel = 0x07;

bool stringintroducer(char c) { return c == '_' || c == 'P' || c == ']' || c == '^' || c == 'X'; }

}  // namespace

void AnswerFilter::take(std::string_view bytes, std::string& keys, const Answers& answers) {
  for (const char c : bytes) step(c, keys, answers);
}

void AnswerFilter::pause(std::string& keys) {
  if (phase_ == Phase::escape) keys += esc;
  clear();
}

void AnswerFilter::release(std::string& keys) {
  if (length_ <= answerbound) keys += held_;
  clear();
}

void AnswerFilter::hold(char c) {
  ++length_;
  if (length_ <= answerbound) {
    held_ += c;
  } else if (!held_.empty()) {
    // Past the bound: from here on only counted.
    held_.clear();
  }
}

void AnswerFilter::clear() {
  phase_ = Phase::ground;
  introducer_ = 0;
  first_ = 0;
  held_.clear();
  length_ = 0;
}

void AnswerFilter::step(char c, std::string& keys, const Answers& answers) {
  switch (phase_) {
    case Phase::ground:
      if (c == esc) {
        hold(c);
        phase_ = Phase::escape;
      } else {
        keys += c;
      }
      return;
    case Phase::escape:
      if (c == '[' || stringintroducer(c)) {
        hold(c);
        introducer_ = c;
        phase_ = c == '[' ? Phase::sequence : Phase::string;
        return;
      }
      // Esc and a key at once: Alt with that key.
      keys += esc;
      keys += c;
      clear();
      return;
    case Phase::sequence:
      if (c >= 0x20 && c <= 0x3f) {
        if (length_ == 2) first_ = c;
        hold(c);
        return;
      }
      if (c >= 0x40 && c <= 0x7e) {
        endsequence(c, keys, answers);
        return;
      }
      // A byte no control sequence holds: what came is keys after all (or
      // nothing, past the bound), and the byte starts afresh.
      if (length_ <= answerbound) keys += held_;
      clear();
      step(c, keys, answers);
      return;
    case Phase::string:
      if (c == bel && introducer_ == ']') {
        endstring(held_.size(), answers);
        return;
      }
      hold(c);
      if (c == esc) phase_ = Phase::stringescape;
      return;
    case Phase::stringescape:
      if (c == '\\') {
        endstring(held_.size() - 1, answers);
        return;
      }
      // An Esc that starts anything else cancels the string, as a
      // terminal's parser does, and begins a sequence of its own.
      clear();
      hold(esc);
      phase_ = Phase::escape;
      step(c, keys, answers);
      return;
  }
}

void AnswerFilter::endsequence(char final, std::string& keys, const Answers& answers) {
  const bool toolong = length_ > answerbound;
  const bool marked = first_ >= 0x3c && first_ <= 0x3f;
  if (!toolong && !marked && final != 'c' && final != 't' && final != 'R') {
    // A key: a cursor or function key.
    keys += held_;
    keys += final;
  } else if (answers) {
    const std::string_view body = toolong ? std::string_view() : std::string_view(held_).substr(2);
    answers(Answer{'[', body, first_, final, toolong});
  }
  clear();
}

void AnswerFilter::endstring(std::size_t bodyend, const Answers& answers) {
  if (answers) {
    const bool toolong = length_ > answerbound;
    const std::string_view body =
        toolong ? std::string_view() : std::string_view(held_).substr(2, bodyend - 2);
    answers(Answer{introducer_, body, 0, 0, toolong});
  }
  clear();
}

}  // namespace graphics
