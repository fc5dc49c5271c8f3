#pragma once
// The plain records of the dialog being shown: what the prompt model builds
// from the server's popup style and the prompt window lays out. Geometry is
// in points with the origin at the top left, as the server gives it.
#include <string>
#include <vector>

struct ZVBoxT
{
    float x = 0, y = 0, height = 0, width = 0;
    std::string title = {};
};

enum ZVButtonKind
{
    kZVButtonPlain = 1,
    kZVButtonOK = 2,
    kZVButtonCancel = 3,
    kZVButtonBCSearch = 4,
};

enum ZVButtonBezel
{
    kZVBezelRounded = 1,
    kZVBezelSquare = 2,
};

struct ZVButtonT
{
    float x = 0, y = 0, verticalOffset = 0, height = 0, width = 0;
    std::string text = {};
    int tag = 0;
    std::string name = {};
    int kind = kZVButtonPlain;
    int bezel = kZVBezelRounded;
    std::string imageName = {}; // a resource of the application; empty for none
};

struct ZVLableT
{
    float x = 0, y = 0, height = 0, width = 0;
    std::string text = {};
    bool enabled = true;
    std::string name = {}; // full field name of a static text; empty for a label
    bool changed = false;
};

struct ZVLogoT
{
    float x = 0, y = 0, height = 0, width = 0;
    std::string backgroundImage = {};
    std::string logoImage = {};
    std::string customLogoPath = {};
    std::string caption = {};
};

struct ZVEditTextT
{
    float x = 0, y = 0, height = 0, width = 0;
    bool secure = false;
    bool editable = true;
    bool required = false;
    std::string text = {};
    int tag = 0;
    std::string name = {};
};

struct ZVComboBoxT
{
    float x = 0, y = 0, height = 0, width = 0;
    std::string text = {};
    std::vector<std::string> items = {};
    bool editable = true;
    bool required = false;
    int tag = 0;
    std::string name = {};
};

struct ZVCheckBoxT
{
    float x = 0, y = 0, height = 0, width = 0;
    bool editable = true;
    int state = 0; // 1 = ticked
    std::string name = {};
};

struct ZVFeatureT
{
    std::string name = {};
    std::vector<ZVEditTextT> editTexts = {};
    std::vector<ZVComboBoxT> comboBoxes = {};
    std::vector<ZVCheckBoxT> checkBoxes = {};
};

struct ZVDialogData
{
    std::string title = {};
    int height = 0;
    int width = 0;
    std::string documentName = {};
    std::string version = {};
    std::vector<ZVBoxT> boxes = {};
    std::vector<ZVButtonT> buttons = {};
    std::vector<ZVLableT> labels = {};
    std::vector<ZVLogoT> logos = {};
    std::vector<ZVFeatureT> features = {};
};
