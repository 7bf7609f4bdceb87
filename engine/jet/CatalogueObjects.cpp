/*
 * Decides whether a table name is reserved by an exact, case-sensitive match against a fixed list
 * or one prefix, without looking at the object's flags.
 */
#include "engine/jet/CatalogueObjects.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace jm {

bool CSysObject::IsReservedSystemName(const std::u16string& name) {
    static constexpr std::array<std::u16string_view, 21> kNames{
        u"MSysObjects",        u"MSysACEs",          u"MSysQueries",
        u"MSysRelationships",  u"MSysAccessObjects", u"MSysAccessStorage",
        u"MSysAccessXML",      u"MSysComplexColumns", u"MSysDb",
        u"MSysModules",        u"MSysModules2",      u"MSysNameMap",
        u"MSysNavPaneGroupCategories", u"MSysNavPaneGroups", u"MSysNavPaneGroupToObjects",
        u"MSysNavPaneObjectIDs", u"MSysResources",   u"MSysIMEXSpecs",
        u"MSysIMEXColumns",    u"MSysCmdbars",       u"MSysToolbars",
    };
    // Any name with this prefix counts, whatever follows it.
    if (name.starts_with(u"MSysComplexType_")) return true;
    return std::find(kNames.begin(), kNames.end(), std::u16string_view(name)) != kNames.end();
}

}  // namespace jm
