// Reads a shell shortcut as Windows sees it and prints one JSON line: its target, arguments, icon and the
// application identity (System.AppUserModel.ID) from its property store, as {"value": ...}, null when absent or
// "unsupported". Used by the installer check.
#include <objbase.h>
#include <propidl.h>
#include <propkey.h>
#include <propvarutil.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  if (text == nullptr) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

int fail(const char* step, HRESULT result) {
  std::fprintf(stderr, "shortcut_reader: %s failed: 0x%08lx\n", step, static_cast<unsigned long>(result));
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: shortcut_reader <file.lnk>\n", stderr);
    return 2;
  }
  HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(result)) return fail("CoInitializeEx", result);
  IShellLinkW* link = nullptr;
  result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                            reinterpret_cast<void**>(&link));
  if (FAILED(result)) return fail("CoCreateInstance(ShellLink)", result);
  IPersistFile* file = nullptr;
  result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (FAILED(result)) return fail("QueryInterface(IPersistFile)", result);
  result = file->Load(argv[1], STGM_READ);
  if (FAILED(result)) return fail("IPersistFile::Load", result);

  wchar_t target[MAX_PATH] = {};
  result = link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
  if (FAILED(result)) return fail("IShellLinkW::GetPath", result);
  wchar_t arguments[1024] = {};
  result = link->GetArguments(arguments, 1024);
  if (FAILED(result)) return fail("IShellLinkW::GetArguments", result);
  wchar_t icon[MAX_PATH] = {};
  int icon_index = 0;
  result = link->GetIconLocation(icon, MAX_PATH, &icon_index);
  if (FAILED(result)) return fail("IShellLinkW::GetIconLocation", result);

  IPropertyStore* store = nullptr;
  result = link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&store));
  if (FAILED(result)) return fail("QueryInterface(IPropertyStore)", result);
  PROPVARIANT value;
  PropVariantInit(&value);
  result = store->GetValue(PKEY_AppUserModel_ID, &value);
  // An absent identity reads as VT_EMPTY and prints as null. A shell whose links keep no properties (Wine's)
  // answers E_NOTIMPL, printed as "unsupported" so the caller can tell it from a missing identity.
  std::string app_id = "null";
  if (result == E_NOTIMPL) {
    app_id = "\"unsupported\"";
  } else if (FAILED(result)) {
    return fail("IPropertyStore::GetValue(System.AppUserModel.ID)", result);
  } else if (value.vt == VT_LPWSTR) {
    app_id = "{\"value\": " + json_text(utf8(value.pwszVal)) + "}";
  }
  PropVariantClear(&value);

  std::printf("{\"target\": %s, \"arguments\": %s, \"icon\": %s, \"icon_index\": %d, \"app_id\": %s}\n",
              json_text(utf8(target)).c_str(), json_text(utf8(arguments)).c_str(), json_text(utf8(icon)).c_str(),
              icon_index, app_id.c_str());
  store->Release();
  file->Release();
  link->Release();
  CoUninitialize();
  return 0;
}
