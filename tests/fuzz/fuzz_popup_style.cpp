// A popup style as the accounting server sends it: every dialog of both
// phases is built into the records the prompt window lays out.
#include "ZVPromptModel.h"
#include "ZVXML_Parser.h"
#include "zvCFRef.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    zvCFRef const style(zvCFAssume, ZVXML_Parser::createDictionaryForXMLData(data, static_cast<long>(size)));
    if (!style)
        return 0;
    ZVPromptEnvironment env;
    env.frenchInterface = size % 2 == 0;
    env.recentValues = [](std::string const&) { return std::vector<std::string>{"a", "b"}; };
    ZVPromptModel model(env);
    for (bool const postPrint : {false, true}) {
        zvCFRef const dialogs(zvCFAssume, ZVPromptModel::CopyPhaseDialogs(style.get(), postPrint));
        CFIndex const count = dialogs ? CFArrayGetCount(dialogs.get()) : 0;
        for (CFIndex i = 0; i < count; ++i)
            model.BuildDialog(static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(dialogs.get(), i)));
    }
    return 0;
}
