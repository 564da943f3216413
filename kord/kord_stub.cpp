// Keeps the kord routine library non-empty while its directories fill up.
namespace kord { int stub_anchor = 0; }
