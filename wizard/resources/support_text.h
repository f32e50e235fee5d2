#pragma once
// Page 1's support lines. The addresses are on a reserved domain: a real
// release puts the maker's own here.
inline constexpr const char* SupportText =
    "For support, contact:\n"
    "\n"
    "E-mail:\tsupport@gearloft.example\n"
    "Web:\thttps://www.gearloft.example/support";
