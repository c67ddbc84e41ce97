function tl = pemarch_tl(pressure)
%PEMARCH_TL  Transmission loss in dB re 1 m of complex pressures: -20 log10 |p|, NaN
%   where the pressure is zero and TL has no value (the surface).
tl = -20 * log10(abs(double(pressure)));
tl(~isfinite(tl)) = NaN;
end
