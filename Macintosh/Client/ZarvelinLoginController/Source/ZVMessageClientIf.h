#pragma once
// The list of server messages that the messages window shows. Every
// operation is safe from any thread; texts are UTF-8.
#include <string>

class ZVMessageClientIf
{
public:
    // Appends a copy of length bytes of text; a null text or a length of 0
    // adds nothing.
    virtual void zvAddMsg(char const* text, long length) = 0;
    virtual int zvGetMsgCount() = 0;
    // Copies the message at index (0 = oldest); false beyond the list.
    virtual bool zvGetMsgAtIndex(int index, std::string& text) = 0;
    virtual void zvClearMsgs() = 0;

protected:
    ~ZVMessageClientIf() = default;
};
