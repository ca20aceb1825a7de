// Settings that a command-line option and a key of the JSON parameters file both set, declared once so
// that the two cannot drift apart: one name pair, one conversion, one range check. Defaults, then the
// file, then the options given win in that order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli_error.h"
#include "params_file.h"
#include "setting_values.h"

namespace inktrap::cli {

template <typename Settings>
class SettingTable {
 public:
  // A setting read by SettingValue<T>; `check` throws a usage CliError for a value out of range, given the
  // value's origin ("--trap-width" or "FILE: \"trapWidth\"").
  template <typename T>
  using Check = std::function<void(const T&, const std::string& origin)>;

  template <typename T>
  void Add(std::string key, std::string flag, std::string help, T Settings::*member,
           std::type_identity_t<Check<T>> check = {}) {
    auto entry = std::make_shared<Entry>();
    entry->key = std::move(key);
    entry->flag = std::move(flag);
    entry->help = std::move(help);
    entry->fromJson = [member, check](Settings& settings, const nlohmann::json& value,
                                      const std::string& origin) {
      T converted = SettingValue<T>::FromJson(value, origin);
      if (check) check(converted, origin);
      settings.*member = std::move(converted);
    };
    entry->fromText = [member, check](Settings& settings, const std::vector<std::string>& texts,
                                      const std::string& origin) {
      T converted = SettingValue<T>::FromTexts(texts, origin);
      if (check) check(converted, origin);
      settings.*member = std::move(converted);
    };
    entry->repeatable = SettingValue<T>::kRepeatable;
    entry->typeName = SettingValue<T>::kTypeName;
    entries_.push_back(std::move(entry));
  }

  // A setting that the file gives as true or false and the command line only as a switch (--no-holdback)
  // that sets it to `switchValue`.
  void AddSwitch(std::string key, std::string flag, std::string help, bool Settings::*member,
                 bool switchValue) {
    auto entry = std::make_shared<Entry>();
    entry->key = std::move(key);
    entry->flag = std::move(flag);
    entry->help = std::move(help);
    entry->isSwitch = true;
    entry->fromJson = [member](Settings& settings, const nlohmann::json& value, const std::string& origin) {
      settings.*member = SettingValue<bool>::FromJson(value, origin);
    };
    entry->fromText = [member, switchValue](Settings& settings, const std::vector<std::string>&,
                                            const std::string&) { settings.*member = switchValue; };
    entries_.push_back(std::move(entry));
  }

  // Registers each setting's option on `command`.
  void RegisterOptions(CLI::App& command) {
    for (const std::shared_ptr<Entry>& entry : entries_) {
      if (entry->isSwitch) {
        // add_flag(name, text) would take the text as the flag's result variable, not its description.
        entry->option = command.add_flag(entry->flag)->description(entry->help);
        continue;
      }
      entry->option = command.add_option(entry->flag, entry->texts, entry->help)->type_name(entry->typeName);
      if (!entry->repeatable) entry->option->expected(1);
      entry->option->allow_extra_args(false);
    }
  }

  // `settings` updated by the parameters file (when not empty), then by the options given.
  void Apply(Settings& settings, const std::filesystem::path& paramsFile) const {
    if (!paramsFile.empty()) {
      const nlohmann::json document = ReadParamsObject(paramsFile);
      for (const auto& [key, value] : document.items())
        Find(paramsFile, key).fromJson(settings, value, paramsFile.string() + ": \"" + key + "\"");
    }
    for (const std::shared_ptr<Entry>& entry : entries_)
      if (entry->option != nullptr && entry->option->count() > 0)
        entry->fromText(settings, entry->texts, entry->flag.substr(entry->flag.rfind(',') + 1));
  }

  // The JSON keys, for --help.
  std::string Keys() const {
    std::string keys;
    for (const std::shared_ptr<Entry>& entry : entries_)
      keys += (keys.empty() ? "" : ", ") + entry->key;
    return keys;
  }

 private:
  struct Entry {
    std::string key;
    std::string flag;
    std::string help;
    bool isSwitch = false;
    bool repeatable = false;
    const char* typeName = "";
    std::function<void(Settings&, const nlohmann::json&, const std::string&)> fromJson;
    std::function<void(Settings&, const std::vector<std::string>&, const std::string&)> fromText;
    // What the command line gave; CLI11 fills it.
    std::vector<std::string> texts;
    CLI::Option* option = nullptr;
  };

  const Entry& Find(const std::filesystem::path& file, const std::string& key) const {
    for (const std::shared_ptr<Entry>& entry : entries_)
      if (entry->key == key) return *entry;
    ThrowUsageError(file.string() + ": unknown setting \"" + key + "\" (known: " + Keys() + ")");
  }

  // Shared so that the converters' captures stay valid when the table moves.
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace inktrap::cli
