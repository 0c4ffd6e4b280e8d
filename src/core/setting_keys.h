#pragma once

// Every settings member the program uses, with its type and the value it reads as while absent
// (or, for a number, not finite). Credentials live in the credential store, never in the file.

namespace vantrel {

enum class SettingType {
    Credential,
    Text,
    Flag,
    Number,
};

struct SettingKey
{
    const char *name;
    SettingType type;
    const char *text = "";
    bool flag = false;
    double number = 0.0;

    constexpr operator const char *() const { return name; }
};

inline constexpr SettingKey KEY_API{.name = "api_key", .type = SettingType::Credential};
inline constexpr SettingKey KEY_DECRYPT{.name = "decrypt_key", .type = SettingType::Credential};
inline constexpr SettingKey KEY_UI_LANG{.name = "ui_lang", .type = SettingType::Text, .text = "ja"};
// The accent table's first colour.
inline constexpr SettingKey KEY_ACCENT{.name = "accent_color", .type = SettingType::Text, .text = "#00b0ff"};
inline constexpr SettingKey KEY_CONSENT{.name = "vpanel_disclaimer_agreed", .type = SettingType::Flag, .flag = false};
// Minutes between background checks for a new analysis; 0 or less turns them off. Not on any page.
inline constexpr SettingKey KEY_AUTO_REFRESH{
    .name = "auto_refresh_minutes", .type = SettingType::Number, .number = 15.0};

inline constexpr SettingKey SETTING_KEYS[] = {KEY_API,    KEY_DECRYPT, KEY_UI_LANG,
                                              KEY_ACCENT, KEY_CONSENT, KEY_AUTO_REFRESH};

}  // namespace vantrel
