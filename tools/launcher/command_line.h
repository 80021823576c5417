#pragma once
// Building a Windows command line that the C runtime and CommandLineToArgvW
// split back into exactly the given arguments.
#include <string>
#include <vector>

std::wstring QuoteArgument(const std::wstring& arg);
std::wstring BuildCommandLine(const std::vector<std::wstring>& args);
