// Reading predicates from format text (the grammar is in predicate.h). The
// text may come from outside: every failure is an error, never a crash, and
// nesting is limited so that no input can exhaust the stack.
#include <charconv>
#include <cmath>

#include "foundation/detail/predicate_syntax.h"
#include "foundation/predicate.h"
#include "foundation/strings.h"

namespace foundation {

namespace {

namespace syntax = predicate_syntax;
using Op = Predicate::Operator;

// Deeper nesting of parentheses, NOT and lists is refused.
constexpr int kMaxDepth = 100;

// Turns predicate format text into a Predicate by recursive descent over one string, with a single
// position that advances as tokens are consumed. Control runs from the loosest binding to the
// tightest: OR, AND, NOT or parentheses, comparison, expression, constant. Format arguments are
// used up in the order their directives appear in the text. The first failure stores a message and
// an offset, and empty optionals carry it up through the callers. Predicate::withFormat runs one
// parser per call and turns the stored failure into an Error.
class Parser {
 public:
  Parser(std::string_view text, const std::vector<Value>& arguments) : text_(text), arguments_(arguments) {}

  // Meant for one run per parser, since the position and the argument index are not reset. Success
  // needs the whole text read and every argument used: "a = %@" with two arguments is refused.
  std::optional<Predicate> parse() {
    auto p = parseOr(0);
    if (!p) return std::nullopt;
    skipSpace();
    if (pos_ != text_.size()) return fail("unexpected text");
    if (nextArgument_ != arguments_.size()) return fail("more arguments than the format uses");
    return p;
  }

  const std::string& problem() const { return problem_; }
  std::size_t position() const { return problemPosition_; }

 private:
  // Keeps only the first failure, so a caller that fails later on the way out cannot replace the
  // message or move the offset. Returning nullopt lets each parse method write "return fail(...)"
  // whatever its optional holds.
  std::nullopt_t fail(const std::string& what) {
    if (problem_.empty()) {
      problem_ = what;
      problemPosition_ = pos_;
    }
    return std::nullopt;
  }

  void skipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  // Skips white space first, so after a false result text_[pos_] can be read and is the start of a
  // token.
  bool atEnd() {
    skipSpace();
    return pos_ >= text_.size();
  }

  // Consumes a punctuation token.
  bool take(std::string_view token) {
    skipSpace();
    // substr throws for a start beyond the size but gives an empty view at the size itself, so
    // every advance of pos_ has to stop at the end of the text at the latest.
    if (text_.substr(pos_, token.size()) != token) return false;
    pos_ += token.size();
    return true;
  }

  // The identifier at the current position (not consumed), "" for none.
  std::string_view peekWord() {
    skipSpace();
    std::size_t end = pos_;
    if (end < text_.size() && syntax::isIdentifierStart(text_[end]))
      while (end < text_.size() && syntax::isIdentifierChar(text_[end])) ++end;
    // A placeholder starts like an identifier but is none.
    if (syntax::placeholderLength(text_.substr(pos_))) return {};
    return text_.substr(pos_, end - pos_);
  }

  // The keyword must be passed in capitals, because the word is converted to them before
  // comparing. The whole word has to match, so "order" is not taken for OR.
  bool takeKeyword(std::string_view keyword) {
    std::string_view word = peekWord();
    if (word.empty() || uppercase(word) != keyword) return false;
    pos_ += word.size();
    return true;
  }

  // OR binds loosest: "a = 1 OR b = 2 AND c = 3" yields two parts here, the second of them an AND
  // built by parseAnd.
  std::optional<Predicate> parseOr(int depth) {
    std::vector<Predicate> parts;
    do {
      auto p = parseAnd(depth);
      if (!p) return std::nullopt;
      parts.push_back(std::move(*p));
    } while (takeKeyword("OR") || take("||"));
    // A lone part is returned as it is, so a plain comparison does not end up inside an OR of one.
    return parts.size() == 1 ? std::move(parts.front()) : Predicate::orPredicate(std::move(parts));
  }

  std::optional<Predicate> parseAnd(int depth) {
    std::vector<Predicate> parts;
    do {
      auto p = parseNot(depth);
      if (!p) return std::nullopt;
      parts.push_back(std::move(*p));
    } while (takeKeyword("AND") || take("&&"));
    return parts.size() == 1 ? std::move(parts.front()) : Predicate::andPredicate(std::move(parts));
  }

  std::optional<Predicate> parseNot(int depth) {
    // Parentheses and NOT both recurse through this method with depth + 1, while parseOr and
    // parseAnd pass the depth on unchanged, so one check here bounds them all. Depth 100 is still
    // accepted and 101 is refused.
    if (depth > kMaxDepth) return fail("nested too deeply");
    skipSpace();
    // NOT covers just the next operand: "NOT a = 1 AND b = 2" negates the first comparison alone.
    // The test for "!=" keeps that operator from being split into "!" and a stray "=".
    if (takeKeyword("NOT") || (text_.substr(pos_, 2) != "!=" && take("!"))) {
      auto inner = parseNot(depth + 1);
      if (!inner) return std::nullopt;
      return Predicate::notPredicate(std::move(*inner));
    }
    // A parenthesis here opens a predicate, not an expression, so "(a) = 1" fails inside the
    // group, where an operator is expected after a.
    if (take("(")) {
      auto inner = parseOr(depth + 1);
      if (!inner) return std::nullopt;
      if (!take(")")) return fail("\")\" expected");
      return inner;
    }
    if (takeKeyword("TRUEPREDICATE")) return Predicate::truePredicate();
    if (takeKeyword("FALSEPREDICATE")) return Predicate::falsePredicate();
    return parseComparison(depth);
  }

  std::optional<Op> parseOperator() {
    skipSpace();
    // Longest first.
    static constexpr std::pair<std::string_view, Op> kOperators[] = {
        {"==", Op::Equal},       {"!=", Op::NotEqual}, {"<>", Op::NotEqual},       {"<=", Op::LessOrEqual},
        {"=<", Op::LessOrEqual}, {">=", Op::GreaterOrEqual}, {"=>", Op::GreaterOrEqual}, {"=", Op::Equal},
        {"<", Op::Less},         {">", Op::Greater}};
    // Since take() matches a prefix, trying "<" before "<=" would leave "=5" of "<=5" behind for
    // the right-hand expression.
    for (const auto& [token, op] : kOperators)
      if (take(token)) return op;
    if (takeKeyword("IN")) return Op::In;
    return std::nullopt;
  }

  std::optional<Predicate> parseComparison(int depth) {
    auto left = parseExpression(depth);
    if (!left) return std::nullopt;
    auto op = parseOperator();
    // parseOperator does not record a failure itself, so the message is set here, with the offset
    // where the operator should have stood.
    if (!op) return fail("comparison operator expected");
    auto right = parseExpression(depth);
    if (!right) return std::nullopt;
    return Predicate::comparison(std::move(*left), *op, std::move(*right));
  }

  std::optional<Value> nextArgument() {
    if (nextArgument_ >= arguments_.size()) return fail("fewer arguments than the format uses");
    // Returns a copy and moves to the next argument, so callers may move from the result without
    // touching the caller's vector.
    return arguments_[nextArgument_++];
  }

  // Data and dictionaries have no form in the language.
  static bool isConstantValue(const Value& v, int depth) {
    // Lists are checked item by item to the bottom, so a dictionary deep inside an array argument
    // is refused too. The depth counts from the argument itself, not from where the directive
    // stands in the text.
    if (v.isData() || v.isDictionary() || depth > kMaxDepth) return false;
    if (const Array* list = v.array())
      for (const auto& item : *list)
        if (!isConstantValue(item, depth + 1)) return false;
    return true;
  }

  std::optional<Expression> parseExpression(int depth) {
    if (atEnd()) return fail("expression expected");
    char c = text_[pos_];
    if (c == '%') {
      std::string_view directive = text_.substr(pos_, 2);
      // A "%" as the very last character advances by one instead of two, which keeps pos_ within
      // the text.
      pos_ += std::min<std::size_t>(2, text_.size() - pos_);
      if (directive == "%K") {
        auto argument = nextArgument();
        if (!argument) return std::nullopt;
        // The argument becomes a key path without being parsed as predicate text, so it must have
        // that form already. A number or a text such as "a = 1" is not accepted in its place.
        if (!argument->isString() || !syntax::isKeyPath(*argument->string()))
          return fail("the argument of %K is not a key path");
        return Expression::keyPath(*argument->string());
      }
      if (directive == "%@") {
        auto argument = nextArgument();
        if (!argument) return std::nullopt;
        if (!isConstantValue(*argument, 0)) return fail("the argument of %@ has no form in a predicate");
        return Expression::constant(std::move(*argument));
      }
      return fail("unknown format directive");
    }
    if (syntax::placeholderLength(text_.substr(pos_)) || syntax::isIdentifierStart(c) || c == '#') {
      std::string_view word = peekWord();
      // Keywords are sorted out before key paths: those that stand for a value give a constant,
      // and others, such as AND, are an error here. An empty word means a placeholder or a "#",
      // which go on to parseKeyPath.
      if (!word.empty() && syntax::isKeyword(word)) {
        std::string upper = uppercase(word);
        if (upper == "NIL" || upper == "NULL") return (pos_ += word.size(), Expression::constant(Value()));
        if (upper == "YES" || upper == "TRUE") return (pos_ += word.size(), Expression::constant(Value(true)));
        if (upper == "NO" || upper == "FALSE") return (pos_ += word.size(), Expression::constant(Value(false)));
        if (upper == "CAST") {
          pos_ += word.size();
          return parseCast();
        }
        return fail("a keyword where an expression belongs");
      }
      return parseKeyPath();
    }
    auto constant = parseConstant(depth);
    if (!constant) return std::nullopt;
    return Expression::constant(std::move(*constant));
  }

  // Reads components joined by dots, with no white space allowed between them. The "#" in front of
  // a component is dropped from the result, so "a.#in.b" gives the path "a.in.b".
  std::optional<Expression> parseKeyPath() {
    std::string path;
    for (;;) {
      std::size_t start = pos_;
      bool escaped = pos_ < text_.size() && text_[pos_] == '#';
      if (escaped) ++pos_;
      std::size_t length = syntax::placeholderLength(text_.substr(pos_));
      if (!length && pos_ < text_.size() && syntax::isIdentifierStart(text_[pos_])) {
        length = 1;
        while (pos_ + length < text_.size() && syntax::isIdentifierChar(text_[pos_ + length])) ++length;
      }
      if (!length) return fail("key expected");
      std::string_view component = text_.substr(pos_, length);
      if (!escaped && syntax::isKeyword(component)) {
        // Goes back to the start of the component, so the reported offset points at the keyword.
        pos_ = start;
        return fail("a keyword used as a key must be written with \"#\"");
      }
      if (!path.empty()) path += '.';
      path += component;
      pos_ += length;
      if (pos_ < text_.size() && text_[pos_] == '.') {
        // After a dot another component is required, so "a." ends in "key expected".
        ++pos_;
        continue;
      }
      return Expression::keyPath(std::move(path));
    }
  }

  std::optional<Value> parseConstant(int depth) {
    // Lists nest through this method, and they start from the depth of the parentheses and NOTs
    // around them, so all three share one limit.
    if (depth > kMaxDepth) return fail("nested too deeply");
    if (atEnd()) return fail("constant expected");
    char c = text_[pos_];
    if (c == '"' || c == '\'') {
      auto s = parseString();
      if (!s) return std::nullopt;
      return Value(std::move(*s));
    }
    if (c == '{') return parseList(depth);
    if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9')) return parseNumber();
    // Only literals are accepted from here on. Format directives are handled in parseExpression,
    // so "{1, %@}" fails at the "%".
    std::string_view word = peekWord();
    std::string upper = uppercase(word);
    if (upper == "NIL" || upper == "NULL") return (pos_ += word.size(), Value());
    if (upper == "YES" || upper == "TRUE") return (pos_ += word.size(), Value(true));
    if (upper == "NO" || upper == "FALSE") return (pos_ += word.size(), Value(false));
    if (upper == "CAST") {
      pos_ += word.size();
      auto e = parseCast();
      if (!e) return std::nullopt;
      // Each successful result of parseCast is a constant expression, so its value can be taken
      // out directly.
      return e->constant();
    }
    return fail("constant expected");
  }

  std::optional<Value> parseList(int depth) {
    take("{");
    Array items;
    if (take("}")) return Value(std::move(items));
    do {
      // "{}" has been dealt with above, so an item must follow the brace and each comma: "{1,}" is
      // an error.
      auto item = parseConstant(depth + 1);
      if (!item) return std::nullopt;
      items.push_back(std::move(*item));
    } while (take(","));
    if (!take("}")) return fail("\"}\" expected");
    return Value(std::move(items));
  }

  // Checks the shape by hand before converting, and moves pos_ only once the shape is right, so a
  // failure reports the offset where the number starts.
  std::optional<Value> parseNumber() {
    std::size_t start = pos_;
    std::size_t i = pos_;
    if (i < text_.size() && (text_[i] == '-' || text_[i] == '+')) ++i;
    std::size_t digits = 0;
    auto isDigit = [&](std::size_t k) { return k < text_.size() && text_[k] >= '0' && text_[k] <= '9'; };
    while (isDigit(i)) ++i, ++digits;
    bool real = false;
    if (i < text_.size() && text_[i] == '.') {
      real = true;
      ++i;
      while (isDigit(i)) ++i, ++digits;
    }
    // Digits on both sides of the point are counted together: "5." and ".5" pass, while "." and
    // "-" alone do not.
    if (!digits) return fail("number expected");
    if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
      std::size_t e = i + 1;
      if (e < text_.size() && (text_[e] == '-' || text_[e] == '+')) ++e;
      if (!isDigit(e)) return fail("exponent expected");
      while (isDigit(e)) ++e;
      i = e;
      real = true;
    }
    // Refuses "12abc" as a whole instead of reading 12 and leaving "abc" for the next token.
    if (i < text_.size() && syntax::isIdentifierChar(text_[i])) return fail("malformed number");
    pos_ = i;
    std::string_view number = text_.substr(start, i - start);
    // from_chars takes a minus sign but no plus sign.
    if (number.front() == '+') number.remove_prefix(1);
    auto parsed = numberFromText(number, real);
    if (!parsed) {
      pos_ = start;
      return fail("malformed number");
    }
    return parsed;
  }

  // An integer when it is one and fits, else a real (an overflow reads as an
  // infinity, as strtod would).
  static std::optional<Value> numberFromText(std::string_view text, bool real) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // 9223372036854775807 still fits and stays an integer. 9223372036854775808 is out of range for
    // from_chars and falls through to be read as a real.
    if (!real) {
      std::int64_t i = 0;
      auto r = std::from_chars(begin, end, i);
      if (r.ec == std::errc() && r.ptr == end) return Value(i);
    }
    double d = 0;
    auto r = std::from_chars(begin, end, d);
    if (r.ptr != end) return std::nullopt;
    // from_chars leaves d unchanged on a range error, so without this branch "-1e400" would come
    // out as zero.
    if (r.ec == std::errc::result_out_of_range) {
      // Too large reads as an infinity, too small as zero.
      bool negative = !text.empty() && text.front() == '-';
      std::size_t e = text.find_first_of("eE");
      bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
      d = tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
    } else if (r.ec != std::errc()) {
      return std::nullopt;
    }
    return Value(d);
  }

  // Expects pos_ to be on the opening quote, which also decides the closing one: a double quote
  // inside a single-quoted string is an ordinary character.
  std::optional<std::string> parseString() {
    char quote = text_[pos_++];
    std::string out;
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == quote) return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash at the very end has nothing to escape, so the string counts as unterminated.
      if (pos_ >= text_.size()) break;
      char e = text_[pos_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto code = hex4();
          if (!code) return fail("malformed \\u escape");
          std::uint32_t point = *code;
          if (point >= 0xd800 && point <= 0xdbff) {
            if (text_.substr(pos_, 2) != "\\u") return fail("unpaired surrogate");
            pos_ += 2;
            auto low = hex4();
            if (!low || *low < 0xdc00 || *low > 0xdfff) return fail("unpaired surrogate");
            point = 0x10000 + ((point - 0xd800) << 10) + (*low - 0xdc00);
          } else if (point >= 0xdc00 && point <= 0xdfff) {
            return fail("unpaired surrogate");
          }
          foundation::appendUTF8(out, point);
          break;
        }
        default:
          // \" \' \\ and any other character stand for themselves.
          out += e;
      }
    }
    return fail("unterminated string");
  }

  // Reads exactly four hexadecimal digits in either case. On failure pos_ stays put and no message
  // is recorded, so the caller must report it.
  std::optional<std::uint32_t> hex4() {
    if (pos_ + 4 > text_.size()) return std::nullopt;
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      char h = text_[pos_ + k];
      v <<= 4;
      if (h >= '0' && h <= '9') v |= static_cast<std::uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f') v |= static_cast<std::uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') v |= static_cast<std::uint32_t>(h - 'A' + 10);
      else return std::nullopt;
    }
    pos_ += 4;
    return v;
  }

  // After "CAST": "(" number or string "," type ")".
  std::optional<Expression> parseCast() {
    if (!take("(")) return fail("\"(\" expected after CAST");
    skipSpace();
    std::optional<Value> operand;
    if (pos_ < text_.size() && (text_[pos_] == '"' || text_[pos_] == '\'')) {
      auto s = parseString();
      if (!s) return std::nullopt;
      operand = Value(std::move(*s));
    } else {
      operand = parseNumber();
      if (!operand) return std::nullopt;
    }
    if (!take(",")) return fail("\",\" expected in CAST");
    skipSpace();
    if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) return fail("type name expected in CAST");
    auto type = parseString();
    if (!type) return std::nullopt;
    if (!take(")")) return fail("\")\" expected after CAST");
    // A date is written as a number and a number as text. Other pairings, such as NSDate with a
    // string, end in "unsupported CAST".
    if (*type == "NSDate" && operand->isNumber() && !operand->isBoolean())
      return Expression::constant(Value(Date(operand->doubleValue())));
    if (*type == "NSNumber" && operand->isString()) {
      const std::string& text = *operand->string();
      std::string lower = lowercase(text);
      // parseNumber insists on a digit, so a number literal cannot spell NaN or "inf"; they are
      // written as text here, in any letter case.
      if (lower == "nan") return Expression::constant(Value(std::nan("")));
      if (lower == "inf" || lower == "+inf") return Expression::constant(Value(HUGE_VAL));
      if (lower == "-inf") return Expression::constant(Value(-HUGE_VAL));
      bool real = text.find_first_of(".eE") != std::string::npos;
      std::string_view number = text;
      if (!number.empty() && number.front() == '+') number.remove_prefix(1);
      // An empty text, or a lone "+", leaves nothing to convert and gets the same error as a
      // malformed one.
      if (auto n = number.empty() ? std::nullopt : numberFromText(number, real)) return Expression::constant(*n);
      return fail("CAST of a text that is no number");
    }
    return fail("unsupported CAST");
  }

  // The text and the arguments are borrowed, not copied, so both must outlive the parser.
  std::string_view text_;
  const std::vector<Value>& arguments_;
  std::size_t pos_ = 0;
  std::size_t nextArgument_ = 0;
  std::string problem_;
  std::size_t problemPosition_ = 0;
};

}  // namespace

std::optional<Predicate> Predicate::withFormat(std::string_view format, const std::vector<Value>& arguments,
                                               Error* error) {
  Parser parser(format, arguments);
  auto predicate = parser.parse();
  if (!predicate) {
    // The text may be long and come from anywhere: quote only its start.
    std::string quoted(format.substr(0, 200));
    if (format.size() > quoted.size()) quoted += "...";
    // The offset counts bytes from the start of the whole format, so it can lie beyond the part
    // that is quoted.
    setError(error, Error(kInvalidArgumentErrorDomain, kInvalidArgumentError,
                          {{kLocalizedDescriptionKey,
                            Value("Unable to parse the format string \"" + quoted + "\": " + parser.problem() +
                                  " at offset " + std::to_string(parser.position()) + ".")}}));
  }
  return predicate;
}

}  // namespace foundation
