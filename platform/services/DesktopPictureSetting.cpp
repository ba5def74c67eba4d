/*
 * Reads GNOME's GSettings without aborting when a schema or key is missing: each schema is looked
 * up first and the key checked before it is read. The desktop-picture query runs only on
 * GNOME-like desktops. It takes picture-uri, and switches to picture-uri-dark when the interface's
 * color-scheme is "prefer-dark" and the dark URI is not empty. Every settings object and schema
 * taken here is released before returning.
 */
#include "platform/services/DesktopPictureSetting.h"

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr const char* kBackgroundSchema = "org.gnome.desktop.background";
constexpr const char* kInterfaceSchema = "org.gnome.desktop.interface";

}  // namespace

bool onGnomeLikeDesktop() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    if (!desktop) return false;
    // A substring match, so "ubuntu:GNOME" counts, and so would any value that merely contains one
    // of these names.
    for (const char* name : {"GNOME", "Unity", "Budgie", "Pantheon", "Cinnamon"}) {
        if (std::strstr(desktop, name)) return true;
    }
    return false;
}

namespace {

// Settings of a schema that may not be installed: opening a missing one would abort the process.
GSettings* openSettings(const char* id, GSettingsSchema** schemaOut) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return nullptr;
    // TRUE also searches the parent sources of the default source.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
    if (!schema) return nullptr;
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    // When schemaOut is given, the caller owns the schema and must unref it.
    if (schemaOut) *schemaOut = schema;
    else g_settings_schema_unref(schema);
    return settings;
}

std::string stringSetting(GSettings* settings, const char* key) {
    gchar* value = g_settings_get_string(settings, key);
    std::string result = value ? value : "";
    g_free(value);
    return result;
}

}  // namespace

std::optional<std::string> desktopInterfaceSetting(const char* key) {
    GSettingsSchema* schema = nullptr;
    GSettings* interface = openSettings(kInterfaceSchema, &schema);
    if (!interface) return std::nullopt;
    std::optional<std::string> value;
    // A missing key gives nullopt instead of the abort that g_settings_get_string would cause.
    if (g_settings_schema_has_key(schema, key)) value = stringSetting(interface, key);
    g_settings_schema_unref(schema);
    g_object_unref(interface);
    return value;
}

std::optional<std::string> configuredDesktopPictureURL() {
    if (!onGnomeLikeDesktop()) return std::nullopt;
    GSettingsSchema* schema = nullptr;
    GSettings* background = openSettings(kBackgroundSchema, &schema);
    if (!background) return std::nullopt;
    std::string uri = stringSetting(background, "picture-uri");
    if (g_settings_schema_has_key(schema, "picture-uri-dark")) {
        if (GSettings* interface = openSettings(kInterfaceSchema, nullptr)) {
            GSettingsSchema* interfaceSchema = nullptr;
            // The interface schema comes from the settings object, because openSettings was passed
            // no out-parameter here.
            g_object_get(interface, "settings-schema", &interfaceSchema, nullptr);
            if (interfaceSchema && g_settings_schema_has_key(interfaceSchema, "color-scheme") &&
                stringSetting(interface, "color-scheme") == "prefer-dark") {
                const std::string dark = stringSetting(background, "picture-uri-dark");
                // An empty dark URI keeps the light one.
                if (!dark.empty()) uri = dark;
            }
            if (interfaceSchema) g_settings_schema_unref(interfaceSchema);
            g_object_unref(interface);
        }
    }
    g_settings_schema_unref(schema);
    g_object_unref(background);
    // An unset background gives nothing, not an empty URL.
    if (uri.empty()) return std::nullopt;
    return uri;
}

}  // namespace platform
