#include "ui/wx/accessible_gtk.h"

#include <dlfcn.h>

#include <cstddef>
#include <string>

namespace verdanthos::ui {
namespace {

// GLib's and ATK's types as their C headers declare them (stable since ATK 2.12).
using GType = std::size_t;
struct GTypeClass {
    GType g_type;
};
struct GTypeInstance {
    GTypeClass* g_class;
};
struct GTypeInterface {
    GType g_type;
    GType g_instance_type;
};
struct GTypeQuery {
    GType type;
    const char* type_name;
    unsigned class_size;
    unsigned instance_size;
};
struct GInterfaceInfo {
    void (*interface_init)(void* iface, void* data);
    void (*interface_finalize)(void* iface, void* data);
    void* interface_data;
};
struct AtkValueIface {
    GTypeInterface parent;
    void (*get_current_value)(void* obj, void* value);
    void (*get_maximum_value)(void* obj, void* value);
    void (*get_minimum_value)(void* obj, void* value);
    int (*set_current_value)(void* obj, const void* value);
    void (*get_minimum_increment)(void* obj, void* value);
    void (*get_value_and_text)(void* obj, double* value, char** text);
    void* (*get_range)(void* obj);
    double (*get_increment)(void* obj);
    void* (*get_sub_ranges)(void* obj);
    void (*set_value)(void* obj, double value);
};
constexpr GType kTypeDouble = 15 << 2;  // G_TYPE_DOUBLE

template <typename F>
F Find(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

struct Calls {
    void* (*widgetAccessible)(void* widget) =
        Find<decltype(widgetAccessible)>("gtk_widget_get_accessible");
    void (*setRole)(void* object, int role) = Find<decltype(setRole)>("atk_object_set_role");
    void (*setName)(void* object,
                    const char* name) = Find<decltype(setName)>("atk_object_set_name");
    int (*roleForName)(const char* name) = Find<decltype(roleForName)>("atk_role_for_name");
    GType (*valueType)() = Find<decltype(valueType)>("atk_value_get_type");
    void* (*newRange)(double lower, double upper,
                      const char* description) = Find<decltype(newRange)>("atk_range_new");
    void (*query)(GType type, GTypeQuery* query) = Find<decltype(query)>("g_type_query");
    GType (*fromName)(const char* name) = Find<decltype(fromName)>("g_type_from_name");
    GType (*registerType)(GType parent, const char* name, unsigned classSize,
                          void (*classInit)(void*, void*), unsigned instanceSize,
                          void (*instanceInit)(void*, void*), int flags) =
        Find<decltype(registerType)>("g_type_register_static_simple");
    void (*addInterface)(GType type, GType iface, const GInterfaceInfo* info) =
        Find<decltype(addInterface)>("g_type_add_interface_static");
    void* (*classRef)(GType type) = Find<decltype(classRef)>("g_type_class_ref");
    void (*classUnref)(void* klass) = Find<decltype(classUnref)>("g_type_class_unref");
    void* (*ref)(void* object) = Find<decltype(ref)>("g_object_ref");
    void (*unref)(void* object) = Find<decltype(unref)>("g_object_unref");
    void (*setData)(void* object, const char* key,
                    void* data) = Find<decltype(setData)>("g_object_set_data");
    void* (*getData)(void* object, const char* key) = Find<decltype(getData)>("g_object_get_data");
    void (*notify)(void* object, const char* property) = Find<decltype(notify)>("g_object_notify");
    char* (*strdup)(const char* text) = Find<decltype(strdup)>("g_strdup");
    void* (*valueInit)(void* value, GType type) = Find<decltype(valueInit)>("g_value_init");
    void (*setDouble)(void* value, double number) = Find<decltype(setDouble)>("g_value_set_double");

    bool Complete() const {
        return widgetAccessible && setRole && setName && roleForName && valueType && newRange &&
               query && fromName && registerType && addInterface && classRef && classUnref && ref &&
               unref && setData && getData && notify && strdup && valueInit && setDouble;
    }
};

const Calls& Gtk() {
    static const Calls calls;
    return calls;
}

constexpr const char* kBarKey = "verdanthos-bar";

CAccessibleBar::Reading Read(void* object) {
    const auto* bar = static_cast<const CAccessibleBar::Reader*>(Gtk().getData(object, kBarKey));
    return bar != nullptr && *bar ? (*bar)() : CAccessibleBar::Reading{};
}

void SetDouble(void* value, double number) {
    Gtk().valueInit(value, kTypeDouble);
    Gtk().setDouble(value, number);
}

void InitValue(void* vtable, void*) {
    auto* iface = static_cast<AtkValueIface*>(vtable);
    iface->get_current_value = [](void* obj, void* value) { SetDouble(value, Read(obj).value); };
    iface->get_maximum_value = [](void* obj, void* value) { SetDouble(value, Read(obj).upper); };
    iface->get_minimum_value = [](void* obj, void* value) { SetDouble(value, Read(obj).lower); };
    iface->get_minimum_increment = [](void* obj, void* value) { SetDouble(value, Read(obj).step); };
    iface->get_value_and_text = [](void* obj, double* value, char** text) {
        const CAccessibleBar::Reading reading = Read(obj);
        if (value != nullptr) {
            *value = reading.value;
        }
        if (text != nullptr) {
            *text = Gtk().strdup(reading.text.c_str());
        }
    };
    iface->get_range = [](void* obj) {
        const CAccessibleBar::Reading reading = Read(obj);
        return Gtk().newRange(reading.lower, reading.upper, nullptr);
    };
    iface->get_increment = [](void* obj) { return Read(obj).step; };
    // A progress bar is read, never set: set_current_value and set_value stay null.
}

// The widget's accessible object's own type with ATK's value interface added: the same
// size and behaviour otherwise, so the object can take it on in place.
GType BarTypeFor(GType parent) {
    GTypeQuery query{};
    Gtk().query(parent, &query);
    if (query.type == 0) {
        return 0;
    }
    const std::string name = std::string("VerdanthosBar_") + query.type_name;
    if (const GType known = Gtk().fromName(name.c_str())) {
        return known;
    }
    const GType type = Gtk().registerType(parent, name.c_str(), query.class_size, nullptr,
                                          query.instance_size, nullptr, 0);
    if (type == 0) {
        return 0;
    }
    const GInterfaceInfo value{InitValue, nullptr, nullptr};
    Gtk().addInterface(type, Gtk().valueType(), &value);
    return type;
}

}  // namespace

CAccessibleBar::~CAccessibleBar() {
    if (m_object != nullptr) {
        Gtk().setData(m_object, kBarKey, nullptr);
        Gtk().unref(m_object);
    }
}

bool CAccessibleBar::Attach(void* widget, Reader reader) {
    const Calls& gtk = Gtk();
    if (m_object != nullptr || widget == nullptr || !gtk.Complete()) {
        return false;
    }
    void* object = gtk.widgetAccessible(widget);
    if (object == nullptr) {
        return false;
    }
    auto* instance = static_cast<GTypeInstance*>(object);
    const GType type = BarTypeFor(instance->g_class->g_type);
    if (type == 0) {
        return false;
    }
    // GTK fixes the type of a widget's accessible object by the widget's class, and every
    // wx window is of one class, so the bar's object is moved to the subtype in place:
    // same sizes, same behaviour, plus the value. It happens before any tool has seen the
    // object, which keeps its references and its data.
    void* old = instance->g_class;
    instance->g_class = static_cast<GTypeClass*>(gtk.classRef(type));
    gtk.classUnref(old);

    m_object = gtk.ref(object);
    m_reader = std::move(reader);
    gtk.setData(m_object, kBarKey, &m_reader);
    gtk.setRole(m_object, gtk.roleForName("progress bar"));
    Changed();
    return true;
}

void CAccessibleBar::Changed() {
    if (m_object == nullptr) {
        return;
    }
    // Each change is told once: a download sets the same label many times over.
    const Reading reading = m_reader();
    if (reading.text != m_name) {
        m_name = reading.text;
        Gtk().setName(m_object, m_name.c_str());
    }
    if (reading.value != m_value) {
        m_value = reading.value;
        Gtk().notify(m_object, "accessible-value");
    }
}

bool SetAccessibleName(void* widget, const std::string& name) {
    const Calls& gtk = Gtk();
    if (widget == nullptr || !gtk.Complete()) {
        return false;
    }
    void* object = gtk.widgetAccessible(widget);
    if (object == nullptr) {
        return false;
    }
    gtk.setName(object, name.c_str());
    return true;
}

}  // namespace verdanthos::ui
