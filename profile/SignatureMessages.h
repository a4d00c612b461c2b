// Console message of the shape signature, printed verbatim.
#ifndef PLM_PROFILE_SIGNATURE_MESSAGES_H
#define PLM_PROFILE_SIGNATURE_MESSAGES_H

namespace plm_profile {

constexpr const char* kMessageNoSectionImage = "ERROR: no available section image!!!\n";

}  // namespace plm_profile

#endif
