/*
 * Builds an account of fixed values in which only AccountName comes from the caller, so two calls
 * with one name give the same fields.
 */
#include "tests/support/SampleAccount.h"

#include "platform/Graphics.h"

TAccount SampleAccount(const std::string& name) {
  TAccount a;
  a.AccountName = name;
  a.Name = "Ann Example";
  a.Email = "ann@example.org";
  a.NoSpam = "ann.other@example.org";
  a.POPHost = "pop.example.org";
  a.POPPort = 995;
  a.POPUser = "ann";
  a.POPPass = "s3cret";
  a.SMTPHost = "smtp.example.org";
  a.SMTPPort = 587;
  a.Secure = true;
  a.Color = static_cast<int32_t>(clTeal);
  a.Active = false;
  return a;
}
