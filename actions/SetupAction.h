// The abstract action: ReadAttributes, Describe and Execute, and the helpers all fourteen share.
// An action belongs to the runner that got it from the factory, which destroys it directly.
#pragma once
#include <cstdint>

#include "actions/ScriptNode.h"
#include "text/CodePageString.h"
#include "text/RefObject.h"

class CActionContext;

class CSetupAction : public CRefObject {
 public:
  explicit CSetupAction(CScriptNode* element) : m_element(element) {}
  ~CSetupAction() override { m_element = nullptr; }
  CSetupAction(const CSetupAction&) = delete;
  CSetupAction& operator=(const CSetupAction&) = delete;

  // force 1 reads again even when the attributes are loaded.
  [[nodiscard]] virtual uint32_t ReadAttributes(int32_t force) = 0;
  [[nodiscard]] virtual uint32_t Describe(CScriptNode* descriptions, CActionContext* context,
                                          CCodePageString& text) = 0;
  [[nodiscard]] virtual uint32_t Execute(CActionContext* context) = 0;

  CScriptNode* Element() const { return m_element; }
  int32_t AttributesLoaded() const { return m_attributesLoaded; }
  // What the last Execute refused and why, in words for the run's log; empty when it has nothing
  // to add to its result code.
  const CCodePageString& FailureNote() const { return m_failureNote; }

 protected:
  // The common start of ReadAttributes: Q_E_INVALIDARG without an element (and the flag cleared);
  // returns true in *skip when the attributes are loaded and force is not 1.
  [[nodiscard]] uint32_t BeginRead(int32_t force, bool* skip);
  // The common end: sets the flag from the result and returns it.
  [[nodiscard]] uint32_t EndRead(uint32_t result);
  // A required string: the reader's failure (Q_E_NOATTR when absent) or Q_E_INVALIDARG when empty.
  [[nodiscard]] uint32_t ReadRequired(const char* name, CCodePageString& out) const;
  // An optional string: failures are ignored, the value stays as it was.
  void ReadOptional(const char* name, CCodePageString& out) const;
  // The start every Describe shares: ReadAttributes(0), then the template child named like the
  // element (Q_E_NODESC when missing) and its localized text into text.
  [[nodiscard]] uint32_t LoadTemplate(CScriptNode* descriptions, CCodePageString& text);
  // True when an os attribute holds exactly "os64": the action is meant for 64-bit systems only.
  static bool IsOs64Only(const CCodePageString& os);
  // Puts first + "\" + second + "\" + third, joined as they are, in place of every "$[path]".
  static void ReplacePath(CCodePageString& text, const CCodePageString& first, const CCodePageString& second,
                          const CCodePageString& third);

  CScriptNode* m_element;
  int32_t m_attributesLoaded = 0;
  CCodePageString m_failureNote;
};
