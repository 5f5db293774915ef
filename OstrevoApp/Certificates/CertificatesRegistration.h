#pragma once

class CertificatesServices;
class PanelRegistry;

// The SSL Proxying rail panel, the Setup menu, and the certificate guides and custom certificates sheets the
// menu's flags ask for.
void registerCertificates(PanelRegistry& panels, CertificatesServices& services);
